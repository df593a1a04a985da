#include "support/OwnImage.h"

#include <windows.h>

#include <limits>
#include <stdexcept>
#include <system_error>

// The linker places this symbol at the start of every image it builds.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace support
{
	namespace
	{
		constexpr std::size_t initial_path_length = 260;  // MAX_PATH: enough for most paths
	}

	void* own_image_base() noexcept
	{
		return &__ImageBase;
	}

	// The platform cuts a path that does not fit and then reports the whole buffer as used,
	// so the buffer grows until the path fits with room to spare.
	std::wstring module_file_path(const void* a_module)
	{
		const auto   module = static_cast<HMODULE>(const_cast<void*>(a_module));
		std::wstring path(initial_path_length, L'\0');
		for (;;) {
			const auto length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
			if (length == 0) {
				throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "failed to get a module's file path");
			}
			if (length < path.size()) {
				path.resize(length);
				return path;
			}
			if (path.size() > std::numeric_limits<DWORD>::max() / 2) {
				throw std::length_error("a module's file path does not fit a platform buffer");
			}
			path.resize(path.size() * 2);
		}
	}
}
