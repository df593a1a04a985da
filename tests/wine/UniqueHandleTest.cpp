/*
 * Asks the platform itself, besides the wrapper, whether a handle is still open after a move, an
 * assignment, a close and the end of the owner's scope.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <utility>

#include "support/UniqueHandle.h"

namespace
{
	// The query fails for a value that names no open handle.
	bool is_open(HANDLE a_handle)
	{
		DWORD flags = 0;
		return ::GetHandleInformation(a_handle, &flags) != 0;
	}

	HANDLE new_event()
	{
		return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
	}

	TEST(UniqueHandle, ClosesItsHandleOnceWhereverOwnershipEnds)
	{
		// Both events exist before either is closed. Windows may give a closed handle's value to a
		// new object, and is_open(first) would then answer for that one.
		const auto first = new_event();
		const auto second = new_event();
		{
			support::UniqueHandle owner{ first };
			support::UniqueHandle moved{ std::move(owner) };
			EXPECT_FALSE(owner.valid());
			EXPECT_EQ(moved.get(), first);
			moved = support::UniqueHandle{ second };
			EXPECT_FALSE(is_open(first));  // given up for the other
			EXPECT_TRUE(is_open(second));
		}
		EXPECT_FALSE(is_open(second));
	}

	TEST(UniqueHandle, CloseSaysWhetherThePlatformClosedAndLeavesNothingToCloseAgain)
	{
		support::UniqueHandle owner{ new_event() };
		const auto            handle = owner.get();
		EXPECT_TRUE(owner.close());
		EXPECT_FALSE(is_open(handle));
		EXPECT_FALSE(owner.valid());
		EXPECT_TRUE(owner.close());  // nothing owned, nothing to fail
	}

	TEST(UniqueHandle, NeitherNoHandleValueIsOwned)
	{
		for (const auto none : { HANDLE{ nullptr }, INVALID_HANDLE_VALUE }) {
			support::UniqueHandle owner{ none };
			EXPECT_FALSE(owner.valid());
			EXPECT_TRUE(owner.close());
		}
	}
}
