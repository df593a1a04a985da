#include "support/OwnImage.h"

#include <windows.h>

#include <psapi.h>

#include <limits>
#include <stdexcept>
#include <system_error>
#include <vector>

// The linker places this symbol at the start of every image it builds.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace support
{
	namespace
	{
		constexpr std::size_t initial_path_length = 260;  // MAX_PATH: enough for most paths
		constexpr std::size_t initial_module_count = 64;

		std::vector<HMODULE> loaded_modules()
		{
			std::vector<HMODULE> modules(initial_module_count);
			for (;;) {
				const auto size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
				DWORD      needed = 0;
				if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), size, &needed)) {
					throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "failed to list the loaded modules");
				}
				const auto fits = needed <= size;
				modules.resize(needed / sizeof(HMODULE));
				if (fits) {
					return modules;
				}
			}
		}

		std::wstring_view file_name_component(std::wstring_view a_path) noexcept
		{
			const auto root_length = a_path.size() >= 2 && a_path[1] == L':' ? std::size_t{ 2 } : std::size_t{ 0 };
			const auto after_root = a_path.substr(root_length);
			const auto last_separator = after_root.find_last_of(L"\\/");
			return last_separator == std::wstring_view::npos ? after_root : after_root.substr(last_separator + 1);
		}

		bool same_name(std::wstring_view a_left, std::wstring_view a_right) noexcept
		{
			return ::CompareStringOrdinal(a_left.data(), static_cast<int>(a_left.size()), a_right.data(), static_cast<int>(a_right.size()), TRUE) == CSTR_EQUAL;
		}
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

	std::wstring module_file_name(const void* a_module)
	{
		return std::wstring{ file_name_component(module_file_path(a_module)) };
	}

	// GetModuleHandleW would answer too, but for a module that is not loaded it searches the
	// disk for the file first (Wine does; about a millisecond there). The module list is
	// in memory. A module that is unloaded while the list is read is not there.
	bool module_is_loaded(std::wstring_view a_file_name)
	{
		for (const auto module : loaded_modules()) {
			std::wstring name;
			try {
				name = module_file_name(module);
			} catch (const std::system_error&) {
				continue;
			}
			if (same_name(name, a_file_name)) {
				return true;
			}
		}
		return false;
	}
}
