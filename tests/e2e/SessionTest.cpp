#include <gtest/gtest.h>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	MQ_CHILD_SCENARIO(session)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ {} };
		host::write_library(host::Platform::steam, host::encode_library());

		report("before", "");
		play_press_hold_release();
		report("own_checks", std::to_string(game::own_check_calls()));

		report("load", host.load_plugin() ? "true" : "false");
		host.send_message(0);
		report("after", "");
		play_press_hold_release();
		report("own_checks", std::to_string(game::own_check_calls()));
	}

	TEST(Session, SprintLastsOnlyWhileTheControlIsHeldOnceTheGameIsPatched)
	{
		const auto run = run_scenario("session");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("load"), "true");

		// The game's own check: sprint starts on the press and the answer stays true while held.
		// The patched game: true on the press only, and the release ends the sprint.
		const std::vector<std::string> expected{
			"before=", "press=true 04", "held=true 04", "held=true 04", "release=false 04",
			"after=", "press=true 04", "held=false 04", "held=false 04", "release=false 00"
		};
		EXPECT_EQ(run.sequence({ "before", "after", "press", "held", "release" }), expected);
		// The game's own check is not called from the patched site again.
		EXPECT_EQ(run.values("own_checks"), (std::vector<std::string>{ "4", "4" }));
	}
}
