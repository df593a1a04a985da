#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"
#include "support/UniqueVirtualMemory.h"

namespace test
{
	// Commits a_size bytes at exactly a_address (empty when that is taken), with the
	// platform's protection constant a_protection.
	support::UniqueVirtualMemory commit_at(std::uint64_t a_address, std::size_t a_size, unsigned long a_protection);

	// Commits a_size bytes of read-write-execute memory wherever the platform likes.
	support::UniqueVirtualMemory commit_anywhere(std::size_t a_size);

	// Reserves a_size bytes without committing them.
	support::UniqueVirtualMemory reserve_anywhere(std::size_t a_size);

	// Whether the page at a_address is reserved but not committed.
	bool is_reserved_only(const void* a_address);

	// A page-file backed section, shared with child processes by name, that is mapped
	// twice at chosen addresses: a view for the arena and a view for a site, so that an
	// instruction of a given length at the site reaches the arena's first byte with a
	// given displacement. After a child has failed, the parent still sees both through
	// contents().
	class FarSection
	{
	public:
		static constexpr std::size_t arena_offset = 0;
		static constexpr std::size_t arena_view = 0x10000;
		static constexpr std::size_t site_view = 0x20000;
		static constexpr std::size_t total = arena_view + site_view;

		// Creates the section, or opens it when one of that name exists.
		explicit FarSection(const std::wstring& a_name);

		// The whole section, mapped once wherever the platform likes.
		[[nodiscard]] std::byte* contents() const noexcept { return static_cast<std::byte*>(_contents.get()); }

		// Offset in the section of the site that place() picks.
		[[nodiscard]] static std::size_t site_offset(std::int64_t a_displacement, std::size_t a_length);

		struct Placement
		{
			std::byte*    arena;
			std::uint64_t site;
		};

		// Maps the two views where the displacement comes out as asked; a_arena, when
		// given, is the exact address of the arena view (granularity-aligned).
		Placement place(std::int64_t a_displacement, std::size_t a_length, std::uint64_t a_arena = 0);

	private:
		bool map_views(std::uint64_t a_arena, std::uint64_t a_site_view);

		support::UniqueHandle     _handle;
		support::UniqueMappedView _contents;
		support::UniqueMappedView _arena_view;
		support::UniqueMappedView _site_view;
	};

	// A name no other test process uses at the same time.
	std::wstring unique_section_name();
}
