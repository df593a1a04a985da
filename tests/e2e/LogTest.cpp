#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "Game.h"
#include "Host.h"
#include "Scenario.h"
#include "Steps.h"
#include "support/Text.h"

namespace
{
	std::string local_clock()
	{
		SYSTEMTIME now{};
		::GetLocalTime(&now);
		char text[16];
		std::snprintf(text, sizeof(text), "%02u:%02u:%02u.%03u", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
		return text;
	}

	// A patched session on a host whose menu record draws a warning.
	MQ_CHILD_SCENARIO(logged_session)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ { .menu = { true, 3 } } };
		report("thread", std::to_string(::GetCurrentThreadId()));
		report("clock_before", local_clock());
		start_game(host);
		host.send_message(0);
		play_press_hold_release();
		report("clock_after", local_clock());
	}

	std::vector<std::string> split_lines(const std::string& a_text, const std::string& a_ending)
	{
		std::vector<std::string> lines;
		std::size_t              pos = 0;
		for (auto end = a_text.find(a_ending); end != std::string::npos; end = a_text.find(a_ending, pos)) {
			lines.push_back(a_text.substr(pos, end - pos));
			pos = end + a_ending.size();
		}
		return lines;
	}

	TEST(Log, LinesCarryLocalTimeCentredThreadIdAndLevelLetterAndEndInCrLf)
	{
		const auto documents_games = plugin_log_path().parent_path().parent_path().parent_path().parent_path();
		std::filesystem::remove_all(documents_games);  // the setup creates the folders it needs
		const auto run = run_scenario("logged_session");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;

		const auto log = read_file(plugin_log_path());
		ASSERT_TRUE(log.ends_with("\r\n")) << log;
		EXPECT_EQ(std::regex_search(log, std::regex{ "[^\r]\n" }), false) << "a line ending without CR";
		const auto lines = split_lines(log, "\r\n");
		ASSERT_EQ(lines.size(), 3u) << log;

		const std::regex         line_format{ R"(\[(\d\d:\d\d:\d\d\.\d\d\d)\] \[( *)(\d+)( *)\] \[([A-Z])\] (.*))" };
		std::vector<std::string> levels, texts;
		for (const auto& line : lines) {
			std::smatch parts;
			ASSERT_TRUE(std::regex_match(line, parts, line_format)) << line;
			const auto clock = parts[1].str();
			if (run.value("clock_before") <= run.value("clock_after")) {  // not across midnight
				EXPECT_GE(clock, run.value("clock_before"));
				EXPECT_LE(clock, run.value("clock_after"));
			}
			// Centred in five: a short id has the odd fill space on the right.
			const auto fill = 5 - std::min<std::size_t>(5, parts[3].length());
			EXPECT_EQ(parts[2].length(), fill / 2) << line;
			EXPECT_EQ(parts[4].length(), fill - fill / 2) << line;
			EXPECT_EQ(parts[3].str(), run.value("thread")) << line;
			levels.push_back(parts[5].str());
			texts.push_back(parts[6].str());
		}
		// Info and above only: the trampoline's statistics are debug lines and stay out. The
		// patching layer logs the change it made.
		char site[32];
		std::snprintf(site, sizeof(site), "%llX", static_cast<unsigned long long>(game::image_offset(game::call_site())));
		EXPECT_EQ(levels, (std::vector<std::string>{ "I", "W", "I" }));
		EXPECT_EQ(texts, (std::vector<std::string>{ "Moravelquintarde v" + host::plugin_version.to_text(), "interface definition is out of date",
							 "The 5-byte call at e2e_tests.exe+0x" + std::string{ site } + " now leads to Moravelquintarde.dll" }));
	}

	// Written anew at each start: a game started twice, the log left in place, holds the
	// second start's three lines and nothing of the first's.
	TEST(Log, SecondStartLeavesOnlyItsOwnLines)
	{
		const auto first = run_scenario("logged_session");  // after removing the log
		ASSERT_EQ(first.child.exit_code, 0u) << first.child.output;
		const auto second = run_scenario("logged_session", fresh_scenario_folder());
		ASSERT_EQ(second.child.exit_code, 0u) << second.child.output;

		const auto log = read_file(plugin_log_path());
		const auto lines = split_lines(log, "\r\n");
		ASSERT_EQ(lines.size(), 3u) << log;
		if (second.value("clock_before") <= second.value("clock_after")) {  // not across midnight
			for (const auto& line : lines) {
				EXPECT_GE(line.substr(1, 12), second.value("clock_before")) << log;
			}
		}
	}

	// Without its log the plug-in still does its job, and says on the game's standard error
	// why there is none: here a file named Logs stands where the log's folder goes.
	TEST(Log, PluginWithoutItsLogWorksOnAndSaysWhy)
	{
		const auto logs = plugin_log_path().parent_path();
		std::filesystem::remove_all(logs);
		std::ofstream{ logs } << "a file, not a folder";
		const auto run = run_scenario("logged_session", fresh_scenario_folder());
		std::filesystem::remove(logs);

		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty()) << run.child.output;
		EXPECT_EQ(run.values("held"), (std::vector<std::string>(2, "false 04")));
		EXPECT_EQ(run.value("release"), "false 00");
		const auto reason = "Moravelquintarde writes no log: " + support::path_text(plugin_log_path()) + " cannot be opened, because " +
							support::path_text(logs) + " is a file, where a folder of the log's path goes: move or delete that file. The plug-in goes on without its log.";
		EXPECT_NE(run.child.output.find(reason), std::string::npos) << run.child.output;
	}
}
