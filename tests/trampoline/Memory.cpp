#include "Memory.h"

#include <windows.h>

#include <stdexcept>

namespace test
{
	namespace
	{
		constexpr std::uint64_t granularity = 0x10000;
		// Where place() looks for room: far above the program and its libraries.
		constexpr std::uint64_t first_try = 0x100000000000;
		constexpr std::uint64_t try_step = 0x1000000000;
		constexpr int           tries = 64;

		void* map(void* a_section, std::size_t a_offset, std::size_t a_size, std::uint64_t a_address)
		{
			return ::MapViewOfFileEx(a_section, FILE_MAP_ALL_ACCESS | FILE_MAP_EXECUTE, 0, static_cast<DWORD>(a_offset), a_size,
				reinterpret_cast<void*>(a_address));
		}
	}

	support::UniqueVirtualMemory commit_at(std::uint64_t a_address, std::size_t a_size, unsigned long a_protection)
	{
		return support::UniqueVirtualMemory{ ::VirtualAlloc(reinterpret_cast<void*>(a_address), a_size, MEM_COMMIT | MEM_RESERVE, a_protection) };
	}

	support::UniqueVirtualMemory commit_anywhere(std::size_t a_size)
	{
		return commit_at(0, a_size, PAGE_EXECUTE_READWRITE);
	}

	support::UniqueVirtualMemory reserve_anywhere(std::size_t a_size)
	{
		return support::UniqueVirtualMemory{ ::VirtualAlloc(nullptr, a_size, MEM_RESERVE, PAGE_NOACCESS) };
	}

	bool is_reserved_only(const void* a_address)
	{
		MEMORY_BASIC_INFORMATION region{};
		return ::VirtualQuery(a_address, &region, sizeof(region)) != 0 && region.State == MEM_RESERVE;
	}

	FarSection::FarSection(const std::wstring& a_name)
	{
		_handle.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_EXECUTE_READWRITE, 0, total, a_name.c_str()));
		if (!_handle.valid()) {
			throw std::runtime_error("CreateFileMappingW failed");
		}
		_contents.reset(map(_handle.get(), 0, total, 0));
		if (!_contents.valid()) {
			throw std::runtime_error("MapViewOfFileEx failed");
		}
	}

	std::size_t FarSection::site_offset(std::int64_t a_displacement, std::size_t a_length)
	{
		// The arena view starts on the granularity, so the site's place in its view
		// depends on the displacement and the length alone.
		const auto site = 0 - static_cast<std::uint64_t>(a_length) - static_cast<std::uint64_t>(a_displacement);
		return arena_view + (site % granularity);
	}

	FarSection::Placement FarSection::place(std::int64_t a_displacement, std::size_t a_length, std::uint64_t a_arena)
	{
		for (int i = 0; i < tries; ++i) {
			const auto arena = a_arena ? a_arena : first_try + static_cast<std::uint64_t>(i) * try_step;
			const auto site = arena - a_length - static_cast<std::uint64_t>(a_displacement);
			if (map_views(arena, site - site % granularity)) {
				return { static_cast<std::byte*>(_arena_view.get()), site };
			}
			if (a_arena) {
				break;
			}
		}
		throw std::runtime_error("no room for the two views");
	}

	bool FarSection::map_views(std::uint64_t a_arena, std::uint64_t a_site_view)
	{
		// The views mapped before go first: the new ones may be asked for where they lie.
		_arena_view.reset();
		_site_view.reset();
		_arena_view.reset(map(_handle.get(), arena_offset, arena_view, a_arena));
		_site_view.reset(map(_handle.get(), arena_view, site_view, a_site_view));
		return _arena_view.valid() && _site_view.valid();
	}

	std::wstring unique_section_name()
	{
		static int count = 0;
		return L"mq-trampoline-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++count);
	}
}
