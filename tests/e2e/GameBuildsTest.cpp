#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Game.h"
#include "GameBuild.h"
#include "Host.h"
#include "Scenario.h"
#include "SFSE/LoadingRules.h"
#include "Steps.h"

namespace
{
	namespace message = SFSE::host_message;

	// The plain game of whatever build the folder holds: the host decides, then the player sprints.
	MQ_CHILD_SCENARIO(game_build)
	{
		game::PlayerObject player;
		game_player = &player;
		report("game", host::game_version().to_text());
		host::Host host{ {} };
		report("load", host.load_plugin() ? "true" : "false");
		report("plugin_in_process", yes_no(::GetModuleHandleW(host::plugin_file) != nullptr));
		host.send_message(0);
		play_press_hold_release();
	}

	struct Build
	{
		const char*      name;
		host::GameBuild  build;
		std::string_view decision;  // the host's message, or loads
	};

	// Test names show the case rather than its bytes.
	void PrintTo(const Build& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	constexpr auto loads = host::loads_decision;

	const std::vector<std::string> patched_sprint{ "press=true 04", "held=false 04", "held=false 04", "release=false 00" };
	const std::vector<std::string> games_own_sprint{ "press=true 04", "held=true 04", "held=true 04", "release=false 04" };

	class GameBuilds : public ::testing::TestWithParam<Build>
	{};

	TEST_P(GameBuilds, HostLoadsOnlyWhatItsRulesForTheBuildAccept)
	{
		const auto& test = GetParam();
		const auto  folder = fresh_scenario_folder();
		std::filesystem::remove(plugin_log_path());
		const auto run = run_scenario("game_build", folder, host::install_game_build(folder, test.build));
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("game"), test.build.version.to_text());
		EXPECT_EQ(run.value("host_decision"), test.decision);

		// A plug-in passed over is never loaded: none of its code runs, so it writes no log.
		const bool loaded = test.decision == loads;
		EXPECT_EQ(run.value("load"), loaded ? "true" : "false");
		EXPECT_EQ(run.value("plugin_in_process"), yes_no(loaded));
		EXPECT_EQ(std::filesystem::exists(plugin_log_path()), loaded);
		EXPECT_EQ(run.sequence({ "press", "held", "release" }), loaded ? patched_sprint : games_own_sprint);
	}

	INSTANTIATE_TEST_SUITE_P(E2E, GameBuilds,
		::testing::Values(
			// The record's structure bit is the 1.14.70 layout's: the earlier hosts refuse it.
			Build{ "build_1_7_23", { { 1, 7, 23, 0 } }, message::incompatible_game },
			Build{ "build_1_8_86", { { 1, 8, 86, 0 } }, message::incompatible_game },
			Build{ "build_1_13_61", { { 1, 13, 61, 0 } }, message::incompatible_game },
			Build{ "build_1_14_70", { { 1, 14, 70, 0 } }, loads },
			Build{ "build_1_14_74", { { 1, 14, 74, 0 } }, loads },
			// Its address bit is format 2's: the format-5 hosts refuse it.
			Build{ "build_1_15_216", { { 1, 15, 216, 0 } }, message::incompatible_game },
			Build{ "build_1_14_74_without_its_library", { { 1, 14, 74, 0 }, false }, message::address_library_missing },
			Build{ "plugin_without_a_record", { { 1, 14, 74, 0 }, true, host::steam_file }, message::no_version_data },
			// Its record is another module's, which the host does not follow.
			Build{ "forwarded_record", { { 1, 14, 74, 0 }, true, L"ForwardedRecord.dll" },
				"not a readable 64-bit DLL: SFSEPlugin_Version is forwarded to \"OtherPlugin.SFSEPlugin_Version\": the record is in that module, which the loader reads it from" },
			// Records edited in the plug-in's copy.
			Build{ "data_version_0", { { 1, 14, 74, 0 }, true, host::plugin_file, [](auto& a_record) { a_record.data_version = 0; } }, message::bad_version_data },
			Build{ "empty_name", { { 1, 14, 74, 0 }, true, host::plugin_file, [](auto& a_record) { std::ranges::fill(a_record.name, '\0'); } }, message::no_name },
			Build{ "reserved_breaking_set", { { 1, 14, 74, 0 }, true, host::plugin_file, [](auto& a_record) { a_record.reserved_breaking = 1; } }, message::incompatible_game },
			Build{ "listed_build_the_bits_refuse", { { 1, 13, 61, 0 }, true, host::plugin_file, [](auto& a_record) { a_record.compatible_versions[0] = SFSE::pack_version({ 1, 13, 61, 0 }); } }, loads }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });
}
