#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Memory.h"
#include "SFSE/Trampoline.h"

namespace
{
	std::atomic<std::uint64_t> first_hits{ 0 };
	std::atomic<std::uint64_t> second_hits{ 0 };

	void hit_first()
	{
		first_hits.fetch_add(1, std::memory_order_relaxed);
	}

	void hit_second()
	{
		second_hits.fetch_add(1, std::memory_order_relaxed);
	}

	std::uint64_t address(const void* a_pointer)
	{
		return reinterpret_cast<std::uint64_t>(a_pointer);
	}

	// The two stubs lie on either side of every site, at displacements whose four bytes
	// all differ (69 5A 4B 3C against 71 87 96 A5): any mixture of old and new bytes
	// leads into memory that holds no code.
	constexpr std::int64_t first_reach = 0x3C4B5A69;
	constexpr std::int64_t second_reach = -0x5A69788F;

	constexpr std::size_t                 block_size = 0x20000;
	constexpr std::size_t                 line = 64;
	constexpr std::size_t                 first_line = 0x1000;
	constexpr std::size_t                 line_pairs = 2 * line;  // one line of code and one line of space per site
	constexpr std::array<std::size_t, 12> offsets_in_line{ 0, 8, 16, 32, 56, 57, 58, 59, 60, 61, 62, 63 };

	// Each site is rewritten until the threads have done enough work side by side and the
	// calls have met both destinations. The rule counts work, not time, so a slow or crowded
	// machine, where the threads may take turns on one core, makes the test longer, not
	// failed; the cap ends it if the calling threads never get to run.
	//
	// A mixture needs a fetch that meets a store, which is rare: several callers, and many
	// rewrites where a site's bytes cross a line. A store that split a jump to itself over a
	// line's last byte was met by one caller about once in millions of rewrites; by three,
	// within the first few thousand on an idle machine and within ten thousand on a loaded
	// one, in both Windows trees.
	constexpr int           callers = 3;
	constexpr int           min_rewrites_per_site = 2000;
	constexpr int           min_rewrites_across_lines = 10'000;
	constexpr std::uint64_t min_calls_while_rewriting = 2000;
	constexpr int           max_rewrites_per_site = 100'000;

	constexpr std::array<std::uint8_t, 4> prologue{ 0x48, 0x83, 0xEC, 0x28 };        // sub rsp, 40
	constexpr std::array<std::uint8_t, 5> epilogue{ 0x48, 0x83, 0xC4, 0x28, 0xC3 };  // add rsp, 40; ret
	constexpr std::size_t                 call_length = 5;

	std::uint64_t round_down(std::uint64_t a_value, std::uint64_t a_granularity)
	{
		return a_value / a_granularity * a_granularity;
	}

	// The code page and the two arenas' blocks, far enough from everything else.
	struct Layout
	{
		support::UniqueVirtualMemory code;
		support::UniqueVirtualMemory first_arenas;
		support::UniqueVirtualMemory second_arenas;
	};

	Layout find_layout()
	{
		constexpr std::uint64_t first_try = 0x200000000000;
		constexpr std::uint64_t step = 0x1000000000;
		constexpr std::uint64_t granularity = 0x10000;
		for (std::uint64_t i = 0; i < 64; ++i) {
			const auto code = first_try + i * step;
			Layout     layout{ test::commit_at(code, block_size, PAGE_EXECUTE_READWRITE),
                test::commit_at(round_down(code + static_cast<std::uint64_t>(first_reach), granularity), block_size, PAGE_EXECUTE_READWRITE),
                test::commit_at(round_down(code + static_cast<std::uint64_t>(second_reach), granularity), block_size, PAGE_EXECUTE_READWRITE) };
			if (layout.code.valid() && layout.first_arenas.valid() && layout.second_arenas.valid()) {
				return layout;
			}
		}
		return {};
	}

	std::uint64_t site_at(const Layout& a_layout, std::size_t a_index)
	{
		return address(a_layout.code.get()) + first_line + line_pairs * a_index + offsets_in_line[a_index];
	}

	void write_frames(const Layout& a_layout)
	{
		std::memset(a_layout.code.get(), 0xCC, block_size);
		for (std::size_t i = 0; i < offsets_in_line.size(); ++i) {
			const auto site = site_at(a_layout, i);
			std::memcpy(reinterpret_cast<void*>(site - prologue.size()), prologue.data(), prologue.size());
			std::memcpy(reinterpret_cast<void*>(site + call_length), epilogue.data(), epilogue.size());
		}
		DWORD previous = 0;
		ASSERT_TRUE(::VirtualProtect(a_layout.code.get(), block_size, PAGE_EXECUTE_READ, &previous));
	}

	using code_t = void (*)();

	TEST(Stress, CallsThroughASiteBeingRewrittenAlwaysLandInOneOfTheTwoDestinations)
	{
		const auto layout = find_layout();
		ASSERT_TRUE(layout.code.valid()) << "no room for the layout";
		write_frames(layout);

		for (std::size_t i = 0; i < offsets_in_line.size(); ++i) {
			SCOPED_TRACE("offset in line " + std::to_string(offsets_in_line[i]));
			const auto       site = site_at(layout, i);
			SFSE::Trampoline first{ "first" }, second{ "second" };
			first.adopt_arena(reinterpret_cast<void*>(site + call_length + static_cast<std::uint64_t>(first_reach)), 14, {});
			second.adopt_arena(reinterpret_cast<void*>(site + call_length + static_cast<std::uint64_t>(second_reach)), 14, {});
			first.write_5call(site, address(reinterpret_cast<const void*>(&hit_first)));
			first_hits = 0;
			second_hits = 0;

			std::atomic<bool>          stop{ false };
			std::atomic<std::uint64_t> calls{ 0 };
			std::vector<std::thread>   threads;
			for (int c = 0; c < callers; ++c) {
				threads.emplace_back([&] {
					const auto code = reinterpret_cast<code_t>(site - prologue.size());
					while (!stop.load(std::memory_order_relaxed)) {
						code();
						calls.fetch_add(1, std::memory_order_relaxed);
					}
				});
			}
			while (calls.load() == 0) {
				std::this_thread::yield();
			}

			const auto calls_before = calls.load();
			const bool across_lines = site / line != (site + call_length - 1) / line;
			const int  min_rewrites = across_lines ? min_rewrites_across_lines : min_rewrites_per_site;
			const auto enough_work = [&](int a_rewrites) {
				return a_rewrites >= min_rewrites && calls.load() - calls_before >= min_calls_while_rewriting &&
					   first_hits.load() > 0 && second_hits.load() > 0;
			};
			int rewrites = 0;
			for (; !enough_work(rewrites) && rewrites < max_rewrites_per_site; ++rewrites) {
				if (rewrites % 2 == 0) {
					second.write_5branch(site, address(reinterpret_cast<const void*>(&hit_second)), 0xE8);
				} else {
					first.write_5branch(site, address(reinterpret_cast<const void*>(&hit_first)), 0xE8);
				}
			}
			stop = true;
			for (auto& thread : threads) {
				thread.join();
			}

			EXPECT_TRUE(enough_work(rewrites)) << rewrites << " rewrites, " << calls.load() - calls_before << " calls while they ran, "
											   << first_hits.load() << " + " << second_hits.load() << " hits";
			EXPECT_EQ(first_hits + second_hits, calls.load());
		}
	}
}
