/*
 * Maps two views of one section and asks the platform after a move, a reset and the end of scope
 * which of them is still mapped.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"

namespace
{
	constexpr DWORD view_size = 0x10000;

	bool is_mapped(const void* a_view)
	{
		MEMORY_BASIC_INFORMATION region{};
		// An address whose view is gone lies in a free region, so its state is no longer
		// MEM_COMMIT.
		return ::VirtualQuery(a_view, &region, sizeof(region)) != 0 && region.State == MEM_COMMIT && region.Type == MEM_MAPPED;
	}

	TEST(UniqueMappedView, UnmapsItsViewOnceWhereverOwnershipEnds)
	{
		// INVALID_HANDLE_VALUE asks for a section backed by the paging file, so no file is needed.
		const support::UniqueHandle section{ ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, view_size, nullptr) };
		ASSERT_TRUE(section.valid());
		const auto first = ::MapViewOfFile(section.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, view_size);
		const auto second = ::MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, view_size);
		ASSERT_NE(first, nullptr);
		ASSERT_NE(second, nullptr);
		{
			// Declared outside the inner scope, so that it outlives the owner it takes the view
			// from.
			support::UniqueMappedView moved;
			{
				support::UniqueMappedView owner{ first };
				moved = std::move(owner);
				EXPECT_FALSE(owner.valid());
			}
			EXPECT_TRUE(is_mapped(first));  // the moved-from owner unmapped nothing
			EXPECT_EQ(moved.get(), first);
			moved.reset(second);
			EXPECT_FALSE(is_mapped(first));  // given up for the other
			EXPECT_TRUE(is_mapped(second));
		}
		EXPECT_FALSE(is_mapped(second));
	}
}
