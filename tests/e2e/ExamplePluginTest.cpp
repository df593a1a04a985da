#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"

// The example plug-in of examples/, built against the installed package in a project
// of its own: the host loads it as it loads any plug-in, and its log names the game's
// version and where the player global's ID leads.

namespace
{
	constexpr wchar_t example_file[] = L"ExamplePlugin.dll";

	std::filesystem::path example_log_path()
	{
		return plugin_log_path().parent_path() / "ExamplePlugin.log";
	}

	MQ_CHILD_SCENARIO(example_plugin)
	{
		host::Host host{ { .plugin = example_file } };
		start_game(host);
		char offset[32];
		std::snprintf(offset, sizeof(offset), "%llX", static_cast<unsigned long long>(game::image_offset(&game_player)));
		report("player_offset", offset);
	}

	TEST(ExamplePlugin, LogsTheGameVersionAndWhereAnIdLeads)
	{
		std::filesystem::remove(example_log_path());
		const auto run = run_scenario("example_plugin");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("load"), "true");

		const auto log = read_file(example_log_path());
		EXPECT_NE(log.find("] [I] ExamplePlugin v1.2.3.4\r\n"), std::string::npos) << log;
		const auto line = "] [I] game " + host::game_version().to_text() + ": ID " + std::to_string(game::player_pointer_id) + " is the executable's base + 0x" + run.value("player_offset") + "\r\n";
		EXPECT_NE(log.find(line), std::string::npos) << "expected: " << line << "\nlog:\n"
													 << log;
	}
}
