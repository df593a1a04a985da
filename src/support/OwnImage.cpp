#include "support/OwnImage.h"

#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "support/Error.h"

// The linker places this symbol at the start of every image it builds.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace support
{
	namespace
	{
		constexpr std::size_t initial_path_length = 260;  // MAX_PATH: enough for most paths
		constexpr std::size_t initial_module_count = 64;
		constexpr std::size_t longest_path_length = 32767;  // the platform's limit, extended paths included

		std::vector<HMODULE> loaded_modules()
		{
			std::vector<HMODULE> modules(initial_module_count);
			for (;;) {
				const auto size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
				DWORD      needed = 0;
				if (!::EnumProcessModules(::GetCurrentProcess(), modules.data(), size, &needed)) {
					support::raise("Failed to list the loaded modules, error {}", ::GetLastError());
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

	namespace
	{
		std::uintptr_t image_address(HMODULE a_module) noexcept
		{
			return reinterpret_cast<std::uintptr_t>(a_module);
		}

		// The platform cuts a path that does not fit and then reports the whole buffer as
		// used, so the buffer grows until the path fits with room to spare. No value, with
		// the platform's error in a_error, when the platform has no path for the module (one
		// unloaded meanwhile).
		std::optional<std::wstring> find_module_file_path(HMODULE a_module, DWORD& a_error)
		{
			std::wstring path(initial_path_length, L'\0');
			for (;;) {
				const auto length = ::GetModuleFileNameW(a_module, path.data(), static_cast<DWORD>(path.size()));
				if (length == 0) {
					a_error = ::GetLastError();
					return std::nullopt;
				}
				if (length < path.size()) {
					path.resize(length);
					return path;
				}
				if (path.size() > longest_path_length) {
					support::raise("The file path of the module at 0x{:X} is longer than the platform's longest path, {} characters", image_address(a_module),
						longest_path_length);
				}
				path.resize(path.size() * 2);
			}
		}
	}

	std::wstring module_file_path(const void* a_module)
	{
		// The executable by its handle, so that a refusal names its image.
		const auto module = a_module ? static_cast<HMODULE>(const_cast<void*>(a_module)) : ::GetModuleHandleW(nullptr);
		DWORD      error = 0;
		auto       path = find_module_file_path(module, error);
		if (!path) {
			support::raise("Failed to get the file path of the module at 0x{:X}, error {}", image_address(module), error);
		}
		return std::move(*path);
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
			DWORD      error = 0;
			const auto path = find_module_file_path(module, error);
			if (path && same_name(file_name_component(*path), a_file_name)) {
				return true;
			}
		}
		return false;
	}
}
