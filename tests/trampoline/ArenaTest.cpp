/*
 * Tests how a trampoline gets its arena, hands out pieces of it and gives it back. The search
 * tests check the bounds around an origin, then use VirtualQuery to see that a block lies within
 * reach and in the first stretch that fits. The adoption tests pass in arrays of their own with
 * deallocators that record each call, which shows the order of filling and giving back. Requests
 * that end the process, and the instance that lives until exit, run as scenarios in a child
 * process, whose exit code, output and message boxes the parent checks.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Child.h"
#include "LogCapture.h"
#include "Memory.h"
#include "REL/Module.h"
#include "SFSE/Trampoline.h"
#include "SFSE/TrampolineSearch.h"

namespace
{
	using SFSE::log::level;

	// How far a signed 32-bit displacement reaches to either side.
	constexpr std::uint64_t two_gib = 0x80000000;
	// Windows starts allocations on multiples of 64 KiB, so the bounds and the blocks are checked
	// against this step.
	constexpr std::uint64_t granularity = 0x10000;

	struct BoundsCase
	{
		std::uint64_t origin;
		std::uint64_t lower;
		std::uint64_t upper;
	};

	// For 0x7FF712345678, two GiB down is 0x7FF692345678, rounded up to 0x7FF692350000, and two
	// GiB up is 0x7FF792345678, rounded down to 0x7FF792340000. Where the subtraction would pass 0
	// the lower bound is 0. Where the sum reaches the highest address, the upper bound is that
	// address itself, not rounded.
	TEST(SearchBounds, ReachTwoGibEitherSideRoundedInwardsAndClampedAtTheEnds)
	{
		const std::array cases{
			BoundsCase{ 0x7FF712345678, 0x7FF692350000, 0x7FF792340000 },
			BoundsCase{ 0x7FF700000000, 0x7FF680000000, 0x7FF780000000 },  // already on the granularity
			BoundsCase{ 0x7FFFFFFF, 0, 0xFFFF0000 },
			BoundsCase{ 0x80000000, 0, 0x100000000 },
			BoundsCase{ 0x80000001, 0x10000, 0x100000000 },
			BoundsCase{ 0, 0, 0x80000000 },
			BoundsCase{ 0xFFFFFFFF7FFFFFFE, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFF0000 },
			BoundsCase{ 0xFFFFFFFF7FFFFFFF, 0xFFFFFFFF00000000, 0xFFFFFFFFFFFFFFFF },
			BoundsCase{ 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFF80000000, 0xFFFFFFFFFFFFFFFF },
		};
		for (const auto& c : cases) {
			const auto bounds = SFSE::detail::search_bounds(c.origin, granularity);
			EXPECT_EQ(bounds.lower, c.lower) << std::hex << c.origin;
			EXPECT_EQ(bounds.upper, c.upper) << std::hex << c.origin;
		}
	}

	// A failed query fails the test but does not stop it; the caller then gets a zeroed region.
	MEMORY_BASIC_INFORMATION query(const void* a_address)
	{
		MEMORY_BASIC_INFORMATION region{};
		EXPECT_NE(::VirtualQuery(a_address, &region, sizeof(region)), 0u);
		return region;
	}

	// What a block from the walk must be: its own allocation, on the granularity,
	// committed read-write-execute, within reach of the origin.
	void expect_block_near(const void* a_block, std::size_t a_size, std::uint64_t a_origin)
	{
		ASSERT_NE(a_block, nullptr);
		const auto address = reinterpret_cast<std::uint64_t>(a_block);
		EXPECT_EQ(address % granularity, 0u);
		EXPECT_NE(address, 0u);
		// The block's end, not just its start, must lie within reach.
		EXPECT_LE(address, a_origin + two_gib - a_size);
		// Below two GiB the subtraction would wrap to a huge address, so there is no lower limit
		// to check.
		if (a_origin >= two_gib) {
			EXPECT_GE(address, a_origin - two_gib);
		}
		const auto region = query(a_block);
		EXPECT_EQ(region.AllocationBase, a_block);
		EXPECT_EQ(region.State, static_cast<DWORD>(MEM_COMMIT));
		EXPECT_EQ(region.Protect, static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
		// Windows commits whole pages, so the region may be larger than the size asked for.
		EXPECT_GE(region.RegionSize, a_size);
	}

	// First fit: no free stretch on the granularity between the lower bound and the block
	// would have held it. Address 0 does not count: committing there means "anywhere".
	void expect_first_fit(const void* a_block, std::size_t a_size, std::uint64_t a_origin)
	{
		const auto block = reinterpret_cast<std::uint64_t>(a_block);
		auto       address = SFSE::detail::search_bounds(a_origin, granularity).lower;
		while (address < block) {
			const auto region = query(reinterpret_cast<const void*>(address));
			const auto base = reinterpret_cast<std::uint64_t>(region.BaseAddress);
			// A stretch counts only up to the block, since what lies beyond it says nothing about
			// first fit.
			const auto next = std::min(base + region.RegionSize, block);
			// Rounds the start up to the granularity, and 0 up to the first step. A free region
			// from 0x11000 to 0x25000 thus offers 0x20000 to 0x25000, 0x5000 bytes, and passes
			// only if the block needed more.
			const auto aligned = std::max((base + granularity - 1) / granularity * granularity, granularity);
			if (region.State == MEM_FREE && aligned < next) {
				EXPECT_LT(next - aligned, a_size) << "free from " << std::hex << aligned;
			}
			address = base + region.RegionSize;
		}
	}

	std::uint64_t end_of_own_code()
	{
		const auto& code = REL::game_module().segment(REL::SegmentKind::text_exec);
		return code.address + code.size;
	}

	TEST(Create, CommitsTheArenaNearTheEndOfTheProgramsCodeAndGivesItBack)
	{
		constexpr std::size_t size = 16;
		test::LogCapture      capture{ level::debug };
		SFSE::Trampoline      trampoline{ "near" };
		trampoline.create(size);

		const auto arena = trampoline.arena_start();
		expect_block_near(arena, size, end_of_own_code());
		// An arena starts out filled with 0xCC, the int3 instruction, in each byte asked for.
		EXPECT_TRUE(std::all_of(arena, arena + size, [](std::byte a_byte) { return a_byte == std::byte{ 0xCC }; }));
		ASSERT_EQ(capture.records().size(), 1u);
		EXPECT_EQ(capture.records()[0].text, "near => 0B / 16B (00.00%)");

		trampoline.reset();
		// Uses the address taken before the reset, because the trampoline no longer knows it; the
		// system must report the memory there as free.
		EXPECT_EQ(query(arena).State, static_cast<DWORD>(MEM_FREE));
		EXPECT_EQ(trampoline.arena_start(), nullptr);
	}

	TEST(DoCreate, FindsTheLowestFreeStretchAboveTheLowerBound)
	{
		// A stretch that is taken pushes the walk past it, to the next free one.
		const auto origin = end_of_own_code();
		const auto first = support::UniqueVirtualMemory{ SFSE::Trampoline::do_create(0x20000, origin) };
		expect_block_near(first.get(), 0x20000, origin);
		// The first block is still held here, so the second must find another place. That may be
		// below the first, in a gap too small for 0x20000 bytes but large enough for 0x1000.
		const auto second = support::UniqueVirtualMemory{ SFSE::Trampoline::do_create(0x1000, origin) };
		expect_block_near(second.get(), 0x1000, origin);
		expect_first_fit(first.get(), 0x20000, origin);
		expect_first_fit(second.get(), 0x1000, origin);
	}

	TEST(DoCreate, StartsAtTheBottomOfTheAddressSpaceForALowOrigin)
	{
		// Less than two GiB, so the lower bound is clamped to 0, yet the block must not be at 0
		// itself.
		constexpr std::uint64_t origin = 0x10000000;
		const auto              block = support::UniqueVirtualMemory{ SFSE::Trampoline::do_create(0x1000, origin) };
		expect_block_near(block.get(), 0x1000, origin);
		expect_first_fit(block.get(), 0x1000, origin);
	}

	TEST(DoCreate, ReportsAFailedQueryForAnOriginAtTheTopAndReturnsNull)
	{
		// The whole range lies above what a program can query.
		test::LogCapture capture;
		// The lower bound for this origin is 0xFFFFFFFF00000000, as in the table of bounds. The
		// very first query fails with 0x57, invalid parameter, and the single record shows that
		// the walk stops there.
		EXPECT_EQ(SFSE::Trampoline::do_create(16, 0xFFFFFFFF7FFFFFFF), nullptr);
		const auto records = capture.records();
		ASSERT_EQ(records.size(), 1u);
		EXPECT_EQ(records[0].level, level::error);
		EXPECT_EQ(records[0].text, "VirtualQuery failed with code: 0x00000057");
	}

	// Runs in a child because the fatal error ends the process.
	MQ_CHILD_SCENARIO(create_zero_size)
	{
		SFSE::Trampoline trampoline{ "zero" };
		trampoline.create(0);
	}

	TEST(Create, ZeroSizeIsFatal)
	{
		const auto result = test::run_child("create_zero_size");
		EXPECT_EQ(result.exit_code, 1u);
		ASSERT_EQ(result.boxes.size(), 1u);
		EXPECT_TRUE(result.boxes[0].text.ends_with("): cannot create a trampoline with a zero size")) << result.boxes[0].text;
	}

	// Records every block that a deallocator gives back, and what the block just taken
	// over held at that moment.
	struct GiveBacks
	{
		struct Call
		{
			void*       block;
			std::size_t size;
			std::byte   newest_first_byte;
		};

		// The byte is read when the block is given back, not when the deallocator is made. The
		// deallocator holds a pointer to this object, which must therefore outlive any use of it.
		SFSE::Trampoline::deallocator_t deallocator(const std::byte* a_newest)
		{
			return [this, a_newest](void* a_block, std::size_t a_size) { calls.push_back({ a_block, a_size, *a_newest }); };
		}

		std::vector<Call> calls;
	};

	TEST(AdoptArena, FillsExactlyTheGivenSizeThenGivesThePreviousArenaBackThroughItsOwnDeallocator)
	{
		// Each array is larger than the size adopted from it, so the byte just past that size
		// shows whether the fill overran.
		std::array<std::byte, 32> first{}, second{}, third{};
		GiveBacks                 gave;
		{
			SFSE::Trampoline trampoline{ "adopt" };
			trampoline.adopt_arena(first.data(), 16, gave.deallocator(first.data()));
			EXPECT_EQ(first[15], std::byte{ 0xCC });
			EXPECT_EQ(first[16], std::byte{ 0 });

			// Taking over the host's block, which comes with no deallocator, gives the
			// first one back...
			trampoline.adopt_arena(second.data(), 16, {});
			ASSERT_EQ(gave.calls.size(), 1u);
			EXPECT_EQ(gave.calls[0].block, first.data());
			EXPECT_EQ(gave.calls[0].size, 16u);

			// ...and the host's block is never given back.
			trampoline.adopt_arena(third.data(), 20, gave.deallocator(second.data()));
			EXPECT_EQ(gave.calls.size(), 1u);
			EXPECT_EQ(third[19], std::byte{ 0xCC });
			EXPECT_EQ(third[20], std::byte{ 0 });
		}
		// Destruction gives back the last one.
		ASSERT_EQ(gave.calls.size(), 2u);
		EXPECT_EQ(gave.calls[1].block, third.data());
		EXPECT_EQ(gave.calls[1].size, 20u);
	}

	TEST(AdoptArena, FillsTheNewBlockBeforeTheOldOneIsGivenBack)
	{
		std::array<std::byte, 16> first{}, second{};
		SFSE::Trampoline          trampoline{ "order" };
		GiveBacks                 gave;
		// The first block's deallocator watches the second block, which holds 0 until it is
		// adopted. Reading 0xCC there proves that the fill came first.
		trampoline.adopt_arena(first.data(), first.size(), gave.deallocator(second.data()));
		trampoline.adopt_arena(second.data(), second.size(), {});
		ASSERT_EQ(gave.calls.size(), 1u);
		EXPECT_EQ(gave.calls[0].newest_first_byte, std::byte{ 0xCC });
	}

	TEST(Allocate, HandsOutBackToBackAndLogsUsageAtDebugLevel)
	{
		std::array<std::byte, 16> block{};
		test::LogCapture          capture{ level::debug };
		SFSE::Trampoline          trampoline{ "Default Trampoline" };
		trampoline.adopt_arena(block.data(), block.size(), {});
		// The 14 bytes are not rounded up, so the next piece starts at +14 and its 2 bytes fill
		// the arena exactly. One usage line comes from the adoption and one from each allocation.
		EXPECT_EQ(trampoline.do_allocate(14), block.data());
		EXPECT_EQ(trampoline.do_allocate(2), block.data() + 14);

		const auto records = capture.records();
		ASSERT_EQ(records.size(), 3u);
		for (const auto& record : records) {
			EXPECT_EQ(record.level, level::debug);
		}
		EXPECT_EQ(records[0].text, "Default Trampoline => 0B / 16B (00.00%)");
		EXPECT_EQ(records[1].text, "Default Trampoline => 14B / 16B (87.50%)");
		EXPECT_EQ(records[2].text, "Default Trampoline => 16B / 16B (100.00%)");
	}

	TEST(Allocate, UsageLinesReachNoSinkAboveDebugLevel)
	{
		std::array<std::byte, 16> block{};
		test::LogCapture          capture{ level::info };
		SFSE::Trampoline          trampoline{ "quiet" };
		trampoline.adopt_arena(block.data(), block.size(), {});
		(void)trampoline.do_allocate(14);
		EXPECT_TRUE(capture.records().empty());
	}

	MQ_CHILD_SCENARIO(allocate_past_the_end)
	{
		static std::array<std::byte, 16> block{};
		SFSE::Trampoline                 trampoline{ "full" };
		trampoline.adopt_arena(block.data(), block.size(), {});
		std::printf("first at offset %d\n", static_cast<int>(trampoline.do_allocate(14) - block.data()));
		// Flushed so that the line is out before the next request ends the process.
		std::fflush(stdout);
		(void)trampoline.do_allocate(14);
		// Printed only if the second request returns; 14 of 16 bytes are taken, so another 14
		// cannot fit, and the parent checks that this text is missing.
		std::puts("second returned");
	}

	// With no arena, even a single byte does not fit.
	MQ_CHILD_SCENARIO(allocate_without_arena)
	{
		SFSE::Trampoline trampoline{ "empty" };
		(void)trampoline.do_allocate(1);
	}

	TEST(Allocate, RequestThatDoesNotFitIsFatal)
	{
		const std::array<std::pair<const char*, const char*>, 2> cases{ {
			{ "allocate_past_the_end", "first at offset 0\n" },
			{ "allocate_without_arena", "" },
		} };
		for (const auto& [scenario, output] : cases) {
			const auto result = test::run_child(scenario);
			EXPECT_EQ(result.exit_code, 1u) << scenario;
			ASSERT_EQ(result.boxes.size(), 1u) << scenario;
			EXPECT_TRUE(result.boxes[0].text.ends_with("): Failed to handle allocation request")) << result.boxes[0].text;
			EXPECT_TRUE(result.output.starts_with(output)) << result.output;
			EXPECT_EQ(result.output.find("second returned"), std::string::npos);
		}
	}

	MQ_CHILD_SCENARIO(default_instance_lives_until_exit)
	{
		// Static, so the block is still there when the exit handlers destroy the instance that
		// uses it.
		static std::array<std::byte, 16> block{};
		test::LogCapture                 capture{ level::debug };
		auto&                            instance = SFSE::trampoline_instance();
		// Only reports the call, since a static block has nothing to free.
		instance.adopt_arena(block.data(), block.size(), [](void*, std::size_t a_size) {
			std::printf("given back %d bytes at exit\n", static_cast<int>(a_size));
			std::fflush(stdout);
		});
		std::printf("same instance: %d\n", &SFSE::trampoline_instance() == &instance);
		std::printf("%s\n", capture.records().at(0).text.c_str());
		std::fflush(stdout);
		std::exit(0);  // runs the exit handlers, unlike the scenario runner's own exit
	}

	TEST(DefaultInstance, IsOneNamedInstanceDestroyedAtProcessExit)
	{
		const auto result = test::run_child("default_instance_lives_until_exit");
		EXPECT_EQ(result.exit_code, 0u);
		EXPECT_EQ(result.output,
			"same instance: 1\n"
			"Default Trampoline => 0B / 16B (00.00%)\n"
			"given back 16 bytes at exit\n");
	}
}
