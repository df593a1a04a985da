#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "Patch/Install.h"
#include "PatchedRoutines.h"
#include "SFSE/Trampoline.h"
#include "support/Error.h"

// Installs and undos called from two threads at once, over the test program's own routines:
// each is made whole while the other waits. Each test case runs in a process of its own.
namespace
{
	using answer_t = int (*)();
	using Patch::Outcome;

	answer_t game_call5 = nullptr;
	answer_t game_jump5 = nullptr;

	constexpr int plugin_factor = 10;

	int plugin_call5() { return game_call5() * plugin_factor; }
	int plugin_jump5() { return game_jump5() * plugin_factor; }

	constexpr Patch::Pattern call5_marker{ "B9 01 00 5A 0C E8" };
	constexpr Patch::Pattern jump5_marker{ "B9 02 00 5A 0C E9" };
	constexpr Patch::Pattern long_marker{ "B9 0D 00 5A 0C ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? C3" };
	constexpr Patch::Pattern long_bytes{ "B8 09 00 5A 0C EB 05 B8 0A 00 5A 0C" };
	constexpr std::ptrdiff_t after_marker = 5;

	// The long byte patch goes through the live-code store's jump to itself, the write that
	// another install would most readily see half made.
	constexpr std::array call5_and_long_patch{
		Patch::call5({ call5_marker, after_marker }, Patch::to<&plugin_call5>(&game_call5)),
		Patch::byte_patch({ long_marker, after_marker }, long_bytes, Patch::Bytes{ "B8 0B 00 5A 0C 90 90 90 90 90 90 90" }),
	};
	constexpr std::array jump5_only{ Patch::jump5({ jump5_marker, after_marker }, Patch::to<&plugin_jump5>(&game_jump5)) };

	constexpr int game_answer = 7;
	constexpr int long_game_answer = 0x0C5A0009;
	constexpr int long_patched_answer = 0x0C5A000B;

	// A set with its places resolved once, so that the threads do not scan the code each time.
	std::vector<Patch::Change> resolved(std::span<const Patch::Change> a_set)
	{
		std::vector<Patch::Change> changes;
		for (const auto& change : a_set) {
			changes.push_back(Patch::resolved(change));
		}
		return changes;
	}

	// What the threads found wrong, for the main thread to report.
	class Faults
	{
	public:
		void add(std::string a_fault)
		{
			const std::scoped_lock lock{ _mutex };
			_faults.push_back(std::move(a_fault));
		}

		[[nodiscard]] std::vector<std::string> all() const
		{
			const std::scoped_lock lock{ _mutex };
			return _faults;
		}

	private:
		mutable std::mutex       _mutex;
		std::vector<std::string> _faults;
	};

	// Runs a_work on two threads that start at the same moment; a_work(thread) answers false
	// to stop. A refusal of install or undo is a fault.
	void on_two_threads(const std::function<bool(int)>& a_work, Faults& a_faults)
	{
		std::atomic<int>         ready{ 0 };
		std::vector<std::thread> threads;
		for (int thread = 0; thread < 2; ++thread) {
			threads.emplace_back([&, thread] {
				ready.fetch_add(1);
				while (ready.load() < 2) {
					std::this_thread::yield();
				}
				try {
					while (a_work(thread)) {
					}
				} catch (const support::Error& e) {
					a_faults.add(e.what());
				}
			});
		}
		for (auto& thread : threads) {
			thread.join();
		}
	}

	bool all_are(std::span<const Outcome> a_outcomes, Outcome a_outcome)
	{
		return std::ranges::all_of(a_outcomes, [&](Outcome a_each) { return a_each == a_outcome; });
	}

	bool contains(std::string_view a_text, std::string_view a_part)
	{
		return a_text.find(a_part) != std::string_view::npos;
	}

	// A log record by two parts of its text: the change, and what became of it.
	struct Line
	{
		std::string_view change;
		std::string_view what;

		[[nodiscard]] bool names(std::string_view a_text) const { return contains(a_text, change) && contains(a_text, what); }
	};

	// Each record that a_first names is followed at once by one that a_second names: the
	// records of one install or undo are not mixed with another's, and an undo puts back the
	// last change of its set first.
	void expect_in_pairs(const std::vector<test::CapturedRecord>& a_records, Line a_first, Line a_second)
	{
		int pairs = 0;
		for (std::size_t i = 0; i < a_records.size(); ++i) {
			if (a_first.names(a_records[i].text)) {
				ASSERT_LT(i + 1, a_records.size()) << a_records[i].text;
				EXPECT_TRUE(a_second.names(a_records[i + 1].text)) << a_records[i].text << "\nthen: " << a_records[i + 1].text;
				++pairs;
			}
		}
		EXPECT_GT(pairs, 0) << a_first.change << " " << a_first.what;
	}

	// Both threads install the same set and undo it, many times. The first install of the
	// sites makes the set and the other's is found made, which its undo leaves to the first;
	// so no two installs ever hold the set made at once, and the set made answers the
	// plug-in's numbers until its own undo.
	TEST(ConcurrentInstall, TwoThreadsOverTheSameSitesTakeTurns)
	{
		constexpr int rounds = 2000;
		SFSE::trampoline_instance().create(Patch::trampoline_size(call5_and_long_patch));
		const auto         set = resolved(call5_and_long_patch);
		test::LogCapture   capture{ SFSE::log::level::info };
		Faults             faults;
		std::atomic<int>   owners{ 0 };
		std::atomic<int>   made{ 0 };
		std::atomic<int>   found_made{ 0 };
		std::array<int, 2> done{};
		on_two_threads(
			[&](int a_thread) {
				auto       installed = Patch::install(set);
				const auto outcomes = installed.outcomes();
				if (all_are(outcomes, Outcome::made)) {
					made.fetch_add(1);
					if (owners.fetch_add(1) != 0) {
						faults.add("two installs made the same set at once");
					}
					if (patch_call5_routine() != game_answer * plugin_factor || patch_long_routine() != long_patched_answer) {
						faults.add("the set made is not in place before its undo");
					}
					owners.fetch_sub(1);
				} else if (all_are(outcomes, Outcome::found_made)) {
					found_made.fetch_add(1);
				} else {
					faults.add("a set was made in part");
				}
				installed.undo();
				return ++done[static_cast<std::size_t>(a_thread)] < rounds;
			},
			faults);

		EXPECT_EQ(faults.all(), std::vector<std::string>{});
		EXPECT_EQ(made + found_made, 2 * rounds);
		EXPECT_EQ(patch_call5_routine(), game_answer);
		EXPECT_EQ(patch_long_routine(), long_game_answer);
		const auto records = capture.records();
		expect_in_pairs(records, { "The 5-byte call at", " now leads to " }, { "The byte patch at", " now holds " });
		expect_in_pairs(records, { "The byte patch at", " is undone" }, { "The 5-byte call at", " is undone" });
		if (found_made > 0) {
			expect_in_pairs(records, { "The 5-byte call at", " holds this plug-in's change already" }, { "The byte patch at", " holds this plug-in's change already" });
		}
	}

	// Each thread installs a set of its own and undoes it, many times, on a trampoline made
	// anew for each round, so that both take their first stub from it at once.
	TEST(ConcurrentInstall, TwoThreadsOverDisjointSitesEachMakeTheirOwn)
	{
		constexpr int                                   rounds = 200;
		constexpr int                                   installs = 10;
		const std::array<std::vector<Patch::Change>, 2> sets{ resolved(call5_and_long_patch), resolved(jump5_only) };
		const std::array<std::function<bool()>, 2>      in_place{
            [] { return patch_call5_routine() == game_answer * plugin_factor && patch_long_routine() == long_patched_answer; },
			[] { return patch_jump5_routine() == game_answer * plugin_factor; },
		};
		for (int round = 0; round < rounds; ++round) {
			SFSE::trampoline_instance().create(Patch::trampoline_unit * 2);
			Faults             faults;
			std::array<int, 2> done{};
			on_two_threads(
				[&](int a_thread) {
					const auto thread = static_cast<std::size_t>(a_thread);
					auto       installed = Patch::install(sets[thread]);
					if (!all_are(installed.outcomes(), Outcome::made)) {
						faults.add("a set over sites of its own was not made");
					}
					if (!in_place[thread]()) {
						faults.add("a set made is not in place before its undo");
					}
					installed.undo();
					return ++done[thread] < installs;
				},
				faults);
			ASSERT_EQ(faults.all(), std::vector<std::string>{}) << "round " << round;
			ASSERT_EQ(SFSE::trampoline_instance().arena_used(), 2 * SFSE::Trampoline::branch5_stub_size) << "round " << round;
		}
		EXPECT_EQ(patch_call5_routine(), game_answer);
		EXPECT_EQ(patch_jump5_routine(), game_answer);
		EXPECT_EQ(patch_long_routine(), long_game_answer);
	}
}
