#include <gtest/gtest.h>

#include <algorithm>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	using host::Platform;

	// Loads the plug-in for one build and reports the shared table it left.
	void load_for(Platform a_platform)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ { .platform = a_platform } };
		if (a_platform == Platform::microsoft_store) {
			// The host looks for the file without the platform's suffix on every platform. The
			// plug-in must not read it: an empty library would end the game.
			host::write_library(Platform::steam, host::encode_library({ .empty = true }));
		}
		start_game(host, a_platform);
		report("steam_mapping", yes_no(host::mapping_exists(Platform::steam)));
		report("store_mapping", yes_no(host::mapping_exists(Platform::microsoft_store)));

		const host::SharedTable table{ a_platform };
		const auto              entries = table.entries();
		report("sorted", yes_no(std::ranges::is_sorted(entries, {}, &REL::database::entry_t::id)));
		const auto routine = std::ranges::find(entries, game::sprint_routine_id, &REL::database::entry_t::id);
		report("routine_offset_found", yes_no(routine != entries.end() && routine->offset == game::image_offset(reinterpret_cast<const void*>(&game_sprint_routine))));

		host.send_message(0);
		play_press_hold_release();
	}

	MQ_CHILD_SCENARIO(steam_build) { load_for(Platform::steam); }
	MQ_CHILD_SCENARIO(store_build) { load_for(Platform::microsoft_store); }

	struct Build
	{
		const char*              scenario;
		std::vector<std::string> libraries;  // in name order
		const char*              steam_mapping;
		const char*              store_mapping;
	};

	// Test names show the scenario rather than the bytes of the case.
	void PrintTo(const Build& a_case, std::ostream* a_out)
	{
		*a_out << a_case.scenario;
	}

	class Builds : public ::testing::TestWithParam<Build>
	{};

	TEST_P(Builds, ReadTheirOwnLibraryAndShareItUnderTheirOwnName)
	{
		const auto& build = GetParam();
		const auto  run = run_scenario(build.scenario);
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		// The files in the game's folder, of which the plug-in has read its platform's.
		std::vector<std::string> files;
		for (const auto& entry : std::filesystem::directory_iterator{ run.folder / "Data" / "SFSE" / "Plugins" }) {
			files.push_back(entry.path().filename().string());
		}
		std::ranges::sort(files);
		EXPECT_EQ(files, build.libraries);
		EXPECT_EQ(run.value("load"), "true");
		EXPECT_EQ(run.value("steam_mapping"), build.steam_mapping);
		EXPECT_EQ(run.value("store_mapping"), build.store_mapping);
		EXPECT_EQ(run.value("sorted"), "yes");
		EXPECT_EQ(run.value("routine_offset_found"), "yes");
		EXPECT_EQ(run.value("release"), "false 00");
	}

	INSTANTIATE_TEST_SUITE_P(E2E, Builds,
		::testing::Values(
			Build{ "steam_build", { "versionlib-1-14-74-0.bin" }, "yes", "no" },
			Build{ "store_build", { "versionlib-1-14-74-0-1.bin", "versionlib-1-14-74-0.bin" }, "no", "yes" }),
		[](const auto& a_info) { return std::string{ a_info.param.scenario }; });
}
