#pragma once

#include <string>
#include <string_view>

namespace support
{
	// Base address of the image this code is linked into (the plug-in DLL, or a test
	// program), found from the image itself rather than as the process's main module.
	void* own_image_base() noexcept;

	// The full path of a loaded module's file, at any length; the process's executable for a
	// null handle. Refused (a support::Error naming the module's image) when the platform fails.
	[[nodiscard]] std::wstring module_file_path(const void* a_module);

	// The file name alone of module_file_path, as a message box's caption shows it; throws as
	// module_file_path does.
	[[nodiscard]] std::wstring module_file_name(const void* a_module);

	// Whether a module whose file is named a_file_name ("steam_api64.dll", any case) is loaded
	// in this process. Refused when the platform cannot list the modules.
	[[nodiscard]] bool module_is_loaded(std::wstring_view a_file_name);
}
