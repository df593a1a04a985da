#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	constexpr float nan = std::numeric_limits<float>::quiet_NaN();

	struct Case
	{
		float        value;
		float        held;
		std::uint8_t flags_before;
		bool         answer;
		std::uint8_t flags_after;
	};

	// value > 0 and held == 0 is the press; value == 0 and held > 0 the release, which ends
	// the sprint and nothing else; every other event answers false and changes nothing.
	constexpr Case cases[] = {
		{ 1.0f, 0.0f, 0xFF, true, 0xFF },
		{ 0.25f, 0.0f, 0x00, true, 0x00 },
		{ 1.0f, -0.0f, 0xFF, true, 0xFF },
		{ 1.0f, 0.5f, 0xFF, false, 0xFF },
		{ 1.0f, -0.5f, 0xFF, false, 0xFF },
		{ 1.0f, nan, 0xFF, false, 0xFF },
		{ 0.0f, 0.5f, 0xFF, false, 0xFB },
		{ 0.0f, 0.5f, 0x04, false, 0x00 },
		{ 0.0f, 0.5f, 0x00, false, 0x00 },
		{ -0.0f, 0.5f, 0xFF, false, 0xFB },
		{ 0.0f, 0.0f, 0xFF, false, 0xFF },
		{ 0.0f, -0.5f, 0xFF, false, 0xFF },
		{ 0.0f, nan, 0xFF, false, 0xFF },
		{ -1.0f, 0.0f, 0xFF, false, 0xFF },
		{ -1.0f, 0.5f, 0xFF, false, 0xFF },
		{ nan, 0.0f, 0xFF, false, 0xFF },
		{ nan, 0.5f, 0xFF, false, 0xFF },
	};

	std::string outcome(bool a_answer, std::uint8_t a_flags)
	{
		return std::string{ a_answer ? "true " : "false " } + hex_bytes(std::span{ &a_flags, 1 });
	}

	void patched_game(host::Host& a_host)
	{
		start_game(a_host);
		a_host.send_message(0);
	}

	// Every case through the game's own routine, whose call now reaches the plug-in.
	MQ_CHILD_SCENARIO(predicate_table)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ {} };
		patched_game(host);
		for (const auto& c : cases) {
			player.state_flags = c.flags_before;
			const auto event = game::make_event(c.value, c.held);
			const bool answer = game_sprint_routine(&event);
			report("case", outcome(answer, player.state_flags));
		}
		report("own_checks", std::to_string(game::own_check_calls()));
	}

	TEST(Predicate, AnswersEveryCaseOfTheTableThroughThePatchedCall)
	{
		const auto run = run_scenario("predicate_table");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		const auto outcomes = run.values("case");
		ASSERT_EQ(outcomes.size(), std::size(cases));
		for (std::size_t i = 0; i < outcomes.size(); ++i) {
			const auto& c = cases[i];
			EXPECT_EQ(outcomes[i], outcome(c.answer, c.flags_after)) << "value " << c.value << ", held " << c.held << ", flags " << int{ c.flags_before };
		}
		EXPECT_EQ(run.value("own_checks"), "0");
	}

	// Releases while the game has no player, then with one, then after the game replaced it.
	// In between, the shared table sends ID 865059 to another global: the plug-in resolved
	// it on the first release and keeps that address, while reading the pointer anew.
	MQ_CHILD_SCENARIO(player_changes)
	{
		game::PlayerObject first, second, decoy;
		first.state_flags = second.state_flags = decoy.state_flags = 0xFF;
		game_decoy_player = &decoy;
		host::Host host{ {} };
		patched_game(host);
		const auto release = [](const char* a_key, const game::PlayerObject* a_watched) {
			const auto event = game::make_event(0.0f, 0.5f);
			const bool answer = game_sprint_routine(&event);
			report(a_key, a_watched ? outcome(answer, a_watched->state_flags) : outcome(answer, 0));
		};

		game_player = nullptr;
		release("no_player", nullptr);

		host::SharedTable{ host::Platform::steam }.retarget(game::player_pointer_id, game::image_offset(&game_decoy_player));
		game_player = &first;
		release("first", &first);

		first.state_flags = 0xFF;
		game_player = &second;
		release("replaced", &second);
		report("first_after", hex_bytes(std::span{ &first.state_flags, 1 }));
		report("decoy", hex_bytes(std::span{ &decoy.state_flags, 1 }));
	}

	TEST(Predicate, ReleaseFollowsTheGamesPlayerPointerAndSkipsANullOne)
	{
		const auto run = run_scenario("player_changes");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_EQ(run.value("no_player"), "false 00");
		EXPECT_EQ(run.value("first"), "false FB");
		EXPECT_EQ(run.value("replaced"), "false FB");
		EXPECT_EQ(run.value("first_after"), "FF");
		EXPECT_EQ(run.value("decoy"), "FF");
	}
}

namespace
{
	constexpr int racing_threads = 8;

	// Game threads that reach the first release together: one resolves the player global,
	// the others wait for it, and every one of them ends the sprint.
	MQ_CHILD_SCENARIO(concurrent_first_releases)
	{
		game::PlayerObject player;
		player.state_flags = 0xFF;
		game_player = &player;
		host::Host host{ {} };
		patched_game(host);

		// A spinning start rather than a latch: the runtime's blocking waits are not what is tested.
		std::atomic<bool>        start{ false };
		std::vector<std::thread> threads;
		std::vector<char>        answers(racing_threads, 1);
		for (int i = 0; i < racing_threads; ++i) {
			threads.emplace_back([&, i] {
				const auto release = game::make_event(0.0f, 0.5f);
				while (!start.load()) {
					std::this_thread::yield();
				}
				answers[i] = game_sprint_routine(&release);
			});
		}
		start = true;
		for (auto& thread : threads) {
			thread.join();
		}
		report("answers", std::string(answers.begin(), answers.end()) == std::string(racing_threads, 0) ? "all false" : "some true");
		report("flags", hex_bytes(std::span{ &player.state_flags, 1 }));
	}

	TEST(Predicate, ConcurrentFirstReleasesAllEndTheSprint)
	{
		const auto run = run_scenario("concurrent_first_releases");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("answers"), "all false");
		EXPECT_EQ(run.value("flags"), "FB");
	}
}
