#include <gtest/gtest.h>

#include <cstring>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	// The messages of the host, with the site's bytes and every host call in between. Before
	// the second message of type 0 the shared table sends ID 129187 elsewhere: the plug-in,
	// which resolved the site once, must not follow it.
	MQ_CHILD_SCENARIO(patch_messages)
	{
		game::PlayerObject player;
		game_player = &player;
		std::memset(game_decoy_routine, 0x90, sizeof(game_decoy_routine));
		host::Host host{ {} };

		report("own_check", hex_address(reinterpret_cast<std::uintptr_t>(&game_sprint_check)));
		report("site_target", hex_address(game::call_target(game::call_site())));
		start_game(host);
		report("loaded", hex_bytes(game::call_site_bytes()));
		host.send_message(1);
		report("type_1", hex_bytes(game::call_site_bytes()));
		host.send_message(0);
		report("type_0", hex_bytes(game::call_site_bytes()));
		report_patch(host);

		host::SharedTable{ host::Platform::steam }.retarget(game::sprint_routine_id, game::image_offset(game_decoy_routine));
		report("stage", "type 0 again");
		host.send_message(0);
		report("type_0_again", hex_bytes(game::call_site_bytes()));
		report("decoy", hex_bytes(std::span{ game_decoy_routine }));
		report("pool_again", hex_bytes(host.pool_page().first(host::branch_pool_size + 4)));
	}

	TEST(Patch, RewritesTheCallOnTheFirstMessageOfTypeZeroOnly)
	{
		const auto run = run_scenario("patch_messages");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;

		// The game's own call, until the first message of type 0.
		EXPECT_EQ(run.value("site_target"), run.value("own_check"));
		const auto original = run.value("loaded");
		EXPECT_TRUE(original.starts_with("E8 ")) << original;
		EXPECT_EQ(run.value("type_1"), original);
		EXPECT_NE(run.value("type_0"), original);
		EXPECT_TRUE(run.value("type_0").starts_with("E8 ")) << run.value("type_0");
	}

	TEST(Patch, CallLeadsThroughAnAbsoluteJumpInTheHostsPoolIntoThePlugin)
	{
		const auto run = run_scenario("patch_messages");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;

		EXPECT_EQ(run.value("stub_place"), "pool");
		EXPECT_TRUE(run.value("stub").starts_with("FF 25 00 00 00 00 ")) << run.value("stub");
		EXPECT_EQ(run.value("jump_into_plugin"), "yes");
		// The stub fills the pool's first 14 bytes; the other 2 of its 16 are filled with
		// 0xCC, and the host's memory beyond them is as the host left it.
		const auto pool = run.value("pool");
		EXPECT_EQ(pool.substr(0, stub_length * 3), run.value("stub") + " ") << pool;
		EXPECT_EQ(pool.substr(stub_length * 3), "CC CC 5A 5A 5A 5A") << pool;
	}

	TEST(Patch, SecondMessageOfTypeZeroRewritesTheSameBytesAndAsksForNothing)
	{
		const auto run = run_scenario("patch_messages");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;

		EXPECT_EQ(run.value("type_0_again"), run.value("type_0"));
		EXPECT_EQ(run.value("pool_again"), run.value("pool"));
		EXPECT_EQ(run.value("decoy"), hex_bytes(std::vector<std::uint8_t>(32, 0x90)));
		const auto calls = run.sequence({ "call", "stage" });
		EXPECT_EQ(calls.back(), "stage=type 0 again");
	}
}
