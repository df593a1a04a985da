/*
 * Follows two blocks through a move, a reset and the end of scope, and asks the platform when each
 * is given back.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "support/UniqueVirtualMemory.h"

namespace
{
	constexpr SIZE_T block_size = 0x10000;

	// A block that was only decommitted would still be reserved, and so not count as free.
	bool is_free(const void* a_block)
	{
		MEMORY_BASIC_INFORMATION region{};
		return ::VirtualQuery(a_block, &region, sizeof(region)) != 0 && region.State == MEM_FREE;
	}

	void* new_block()
	{
		return ::VirtualAlloc(nullptr, block_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
	}

	TEST(UniqueVirtualMemory, GivesItsBlockBackOnceWhereverOwnershipEnds)
	{
		// Both blocks are allocated before either is released, so the second cannot take the first
		// one's address.
		const auto first = new_block();
		const auto second = new_block();
		ASSERT_NE(first, nullptr);
		ASSERT_NE(second, nullptr);
		{
			support::UniqueVirtualMemory moved;
			{
				support::UniqueVirtualMemory owner{ first };
				moved = std::move(owner);
				EXPECT_FALSE(owner.valid());
			}
			EXPECT_FALSE(is_free(first));  // the moved-from owner gave nothing back
			EXPECT_EQ(static_cast<void*>(moved.get()), first);
			moved.reset(second);
			EXPECT_TRUE(is_free(first));  // given up for the other
			EXPECT_FALSE(is_free(second));
		}
		EXPECT_TRUE(is_free(second));
	}
}
