#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Host.h"
#include "Process.h"
#include "Scenario.h"
#include "addresslib/Encoder.h"
#include "support/UniqueHandle.h"

// mq_standin, the program authors test their plug-ins with, as they run it: on this
// project's plug-in and the example, its verdict and what it says about each.

namespace
{
	constexpr wchar_t standin_file[] = L"mq_standin.exe";
	constexpr wchar_t example_file[] = L"ExamplePlugin.dll";
	constexpr wchar_t format_5_example_file[] = L"FormatFivePlugin.dll";
	constexpr wchar_t lingering_file[] = L"LingeringPlugin.dll";
	constexpr wchar_t slow_load_file[] = L"SlowLoadPlugin.dll";
	constexpr wchar_t query_then_sleep_file[] = L"QueryThenSleepPlugin.dll";
	constexpr wchar_t chatty_file[] = L"ChattyPlugin.dll";

	standin::ProcessResult run_standin(const std::filesystem::path& a_folder, const std::vector<std::wstring>& a_arguments)
	{
		return standin::run_process(host::beside_program(standin_file), a_arguments, { .working_directory = a_folder, .environment = {}, .debugged = false });
	}

	std::string read_bytes(const std::filesystem::path& a_file)
	{
		std::ifstream in{ a_file, std::ios::binary };
		return { std::istreambuf_iterator<char>{ in }, std::istreambuf_iterator<char>{} };
	}

	void write_bytes(const std::filesystem::path& a_file, std::string_view a_bytes)
	{
		std::filesystem::create_directories(a_file.parent_path());
		std::ofstream out{ a_file, std::ios::binary };
		out.write(a_bytes.data(), static_cast<std::streamsize>(a_bytes.size()));
	}

	struct Run
	{
		const char*               name;
		std::vector<std::wstring> arguments;  // before the plug-in's path
		const wchar_t*            plugin;
		unsigned long             exit_code;
		std::vector<std::string>  lines;  // in the output, in this order
	};

	void PrintTo(const Run& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	class StandIn : public ::testing::TestWithParam<Run>
	{};

	TEST_P(StandIn, SaysWhatTheHostAndThePluginDidAndJudgesTheExpectations)
	{
		const auto& test = GetParam();
		const auto  folder = fresh_scenario_folder();
		auto        arguments = test.arguments;
		arguments.insert(arguments.end(), { L"--folder", (folder / L"game").native() });
		if (test.plugin) {
			arguments.push_back(host::beside_program(test.plugin).native());
		}
		const auto run = standin::run_process(host::beside_program(standin_file), arguments, { .working_directory = folder, .environment = {}, .debugged = false });
		EXPECT_EQ(run.exit_code, test.exit_code) << run.output;
		std::size_t from = 0;
		for (const auto& line : test.lines) {
			const auto at = run.output.find(line, from);
			ASSERT_NE(at, std::string::npos) << "expected, after what came before: " << line << "\noutput:\n"
											 << run.output;
			from = at + line.size();
		}
	}

	const std::string example_log = "] [I] ExamplePlugin v1.2.3.4";

	INSTANTIATE_TEST_SUITE_P(E2E, StandIn,
		::testing::Values(
			Run{ "loads_the_example_and_shows_its_log", { L"--game", L"1.14.74", L"--expect-log", L"v1\\.2\\.3\\.4" }, example_file, 0,
				{ "stand-in game 1.14.74.0 (steam)", "host decision: loads", "plug-in called the host: get_plugin_handle", "load entry answered: true",
					"message sent: 0 (post-load)", "address library shared as: AddressLib-Offsets-v2-1-14-74-0-0", "ExamplePlugin.log):", example_log,
					"the game's standard error: empty", "passed on 1.14.74.0" } },
			Run{ "resolves_the_examples_format_5_ids_through_the_format_5_table", { L"--game", L"1.15.216" }, example_file, 0,
				{ "host decision: loads", "load entry answered: true", "address library shared as: AddressLib-Offsets-v5-1-15-216-0-0",
					"] [I] game 1.15.216.0: ID 402211 is the executable's base + 0x", "] [I] address library format 5; the player is not loaded yet",
					"The 5-byte call at Starfield.exe+0x", " now leads to ExamplePlugin.dll", "passed on 1.15.216.0" } },
			Run{ "loads_a_format_5_plugin_on_a_made_up_later_build", { L"--game", L"1.16.236", L"--any-build" }, format_5_example_file, 0,
				{ "host decision: loads", "address library shared as: AddressLib-Offsets-v5-1-16-236-0-0", "] [I] game 1.16.236.0: ID 402211 is the executable's base + 0x",
					"passed on 1.16.236.0" } },
			Run{ "refuses_a_format_5_plugin_before_1_15_216", { L"--game", L"1.14.74", L"--expect-refused" }, format_5_example_file, 0,
				{ "host decision: disabled, incompatible with current version of the game", "passed on 1.14.74.0" } },
			// The game script after the post-load message, its two rounds around message 1. The
			// example passes every question on to the game: the game's own answers.
			Run{ "plays_the_game_script_and_matches_its_lines",
				{ L"--game", L"1.15.216", L"--expect-output", L"^game round 1: vtable answered 7$", L"--expect-output", L"game round 2: branch answered 31" }, example_file, 0,
				{ "message sent: 0 (post-load)", "game round 1: vtable answered 7", "game round 1: import answered 42", "game round 1: indirect call answered 21",
					"game round 1: branch answered 31", "game round 1: sprint press answered true, player sprinting",
					"game round 1: sprint release answered false, player sprinting", "message sent: 1 (after post-load)", "game round 2: vtable answered 7",
					"game round 2: sprint idle answered false, player sprinting", "passed on 1.15.216.0" } },
			// A line that holds a match passes, not only a line that is one.
			Run{ "searches_within_each_printed_line", { L"--game", L"1.14.74", L"--expect-output", L"vtable answered" }, example_file, 0, { "passed on 1.14.74.0" } },
			Run{ "names_the_output_a_plugin_that_changes_nothing_misses", { L"--game", L"1.14.74", L"--expect-output", L"game round 1: vtable answered 8" }, example_file, 1,
				{ "game round 1: vtable answered 7", "FAILED on 1.14.74.0: the game printed no line that matches game round 1: vtable answered 8" } },
			Run{ "names_the_expectation_the_log_misses", { L"--game", L"1.14.74", L"--expect-log", L"not in the log" }, example_file, 1,
				{ "host decision: loads", example_log, "FAILED on 1.14.74.0: the log holds no match for not in the log" } },
			Run{ "names_the_hosts_refusal", { L"--game", L"1.13.61" }, example_file, 1,
				{ "host decision: disabled, incompatible with current version of the game",
					"FAILED on 1.13.61.0: the host does not load the plug-in on 1.13.61.0: disabled, incompatible with current version of the game" } },
			Run{ "passes_an_expected_refusal", { L"--game", L"1.13.61", L"--expect-refused" }, example_file, 0,
				{ "host decision: disabled, incompatible with current version of the game", "passed on 1.13.61.0" } },
			Run{ "fails_a_refusal_that_does_not_come", { L"--game", L"1.14.70", L"--expect-refused" }, example_file, 1,
				{ "host decision: loads", "FAILED on 1.14.70.0: the host was expected to refuse the plug-in on 1.14.70.0; it decided: loads" } },
			Run{ "plays_the_store_build", { L"--game", L"1.14.74", L"--store", L"microsoft-store" }, host::plugin_file, 0,
				{ "(microsoft-store)", "host decision: loads", "plug-in called the host: allocate_branch_memory", "address library shared as: AddressLib-Offsets-v2-1-14-74-0-1",
					"passed" } },
			Run{ "refuses_a_store_it_does_not_know", { L"--store", L"gog" }, example_file, 2, { "--store is steam or microsoft-store, not gog", "usage: mq_standin" } },
			Run{ "refuses_a_log_expectation_that_is_no_regex", { L"--expect-log", L"(" }, example_file, 2,
				{ "--expect-log ( is no regex: missing closing parenthesis (at offset 1)" } },
			Run{ "refuses_an_output_expectation_that_is_no_regex", { L"--expect-output", L"[" }, example_file, 2,
				{ "--expect-output [ is no regex: missing terminating ] for character class (at offset 1)" } },
			// Searched by std::regex, these held the stand-in without a verdict: the first
			// for longer than any time limit, the second until its stack overflowed, on the
			// plug-in's log of 12 KB.
			Run{ "judges_an_output_expression_of_nested_repeats", { L"--game", L"1.14.74", L"--expect-output", L"^(.*.*.*.*)*X$" }, example_file, 1,
				{ "game round 1: vtable answered 7", "FAILED on 1.14.74.0: the game printed no line that matches ^(.*.*.*.*)*X$" } },
			Run{ "searches_a_long_log_to_its_end", { L"--game", L"1.14.74", L"--expect-log", L"[\\s\\S]*END" }, chatty_file, 0,
				{ "ChattyPlugin.log):", "ChattyPlugin fills its log", "END", "passed on 1.14.74.0" } },
			Run{ "fails_an_expression_that_backtracks_past_the_limits", { L"--game", L"1.14.74", L"--expect-output", L"^(.*.*.*.*)*[XY]$" }, example_file, 1,
				{ "FAILED on 1.14.74.0: --expect-output ^(.*.*.*.*)*[XY]$ backtracks past PCRE2's limits, so its search could not end: give a simpler expression" } },
			Run{ "wants_a_plugin", { L"--game", L"1.14.74" }, nullptr, 2, { "no plug-in given" } },
			// The host's clock: LoadLibrary before the plug-in's first call, the entry and SFSE::Init's
			// share when it returns. The times themselves are the machine's.
			Run{ "prints_how_long_the_plugin_took_to_load", { L"--game", L"1.14.74" }, example_file, 0,
				{ "host decision: loads", "LoadLibrary: ", " ms", "plug-in called the host: get_plugin_handle", "plug-in called the host: query_interface 4",
					"load entry: ", " ms, of which SFSE::Init ", " ms", "load entry answered: true", "passed on 1.14.74.0" } },
			Run{ "passes_a_load_entry_within_a_generous_bound", { L"--game", L"1.14.74", L"--max-load-ms", L"10000" }, example_file, 0,
				{ "load entry answered: true", "passed on 1.14.74.0" } },
			// Its load entry sleeps 1500 ms and asks the host for nothing.
			Run{ "fails_a_load_entry_that_sleeps_past_the_bound", { L"--game", L"1.14.74", L"--max-load-ms", L"500" }, slow_load_file, 1,
				{ "host decision: loads", "LoadLibrary: ", "load entry: ", " ms, SFSE::Init not seen (no interface query came)", "load entry answered: true",
					"FAILED on 1.14.74.0: the load entry took ", " ms, more than the bound of 500 ms (--max-load-ms)" } },
			// It queries the host, then sleeps: the bound holds the whole entry, not only Init.
			Run{ "fails_a_load_entry_that_sleeps_past_the_bound_after_its_query", { L"--game", L"1.14.74", L"--max-load-ms", L"500" }, query_then_sleep_file, 1,
				{ "plug-in called the host: query_interface 1", "load entry: ", " ms, of which SFSE::Init ", "load entry answered: true",
					"FAILED on 1.14.74.0: the load entry took ", " ms, more than the bound of 500 ms (--max-load-ms)" } },
			Run{ "plays_a_real_build_given_in_four_parts", { L"--game", L"1.15.222.0" }, example_file, 0, { "stand-in game 1.15.222.0 (steam)", "passed on 1.15.222.0" } }));

	struct Refusal
	{
		const char*               name;
		std::vector<std::wstring> arguments;  // before the plug-in's path
		std::string               message;
	};

	void PrintTo(const Refusal& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	class StandInRefusal : public ::testing::TestWithParam<Refusal>
	{};

	// A wrong command line is named, and nothing is played or written.
	TEST_P(StandInRefusal, NamesTheValueAndWritesNothing)
	{
		const auto& test = GetParam();
		const auto  folder = fresh_scenario_folder();
		auto        arguments = test.arguments;
		arguments.insert(arguments.end(), { L"--folder", (folder / L"game").native(), host::beside_program(example_file).native() });
		const auto run = run_standin(folder, arguments);
		EXPECT_EQ(run.exit_code, 2u) << run.output;
		EXPECT_NE(run.output.find("mq_standin: " + test.message), std::string::npos) << run.output;
		EXPECT_NE(run.output.find("usage: mq_standin"), std::string::npos) << run.output;
		EXPECT_FALSE(std::filesystem::exists(folder / L"game"));
	}

	const std::string not_a_build = "--game takes a game build A.B.C or A.B.C.D of decimal digits, not ";
	const std::string made_up = " (--any-build plays a made-up build)";
	const std::string not_seconds = "--timeout takes a whole number of seconds from 1 to 86400, not ";
	const std::string not_milliseconds = "--max-load-ms takes a whole number of milliseconds from 1 to 86400000, not ";

	INSTANTIATE_TEST_SUITE_P(E2E, StandInRefusal,
		::testing::Values(Refusal{ "a_comma", { L"--game", L"1.15,216" }, not_a_build + "\"1.15,216\"" },
			Refusal{ "a_letter_after_the_build", { L"--game", L"1.15.216x" }, not_a_build + "\"1.15.216x\"" },
			Refusal{ "a_sign", { L"--game", L"-1.2.3" }, not_a_build + "\"-1.2.3\"" },
			Refusal{ "an_empty_build", { L"--game", L"" }, not_a_build + "\"\"" },
			Refusal{ "letters", { L"--game", L"abc" }, not_a_build + "\"abc\"" },
			Refusal{ "two_parts", { L"--game", L"1.14" }, not_a_build + "\"1.14\"" },
			Refusal{ "five_parts", { L"--game", L"1.14.74.0.1" }, not_a_build + "\"1.14.74.0.1\"" },
			Refusal{ "an_empty_last_part", { L"--game", L"1.14.74." }, not_a_build + "\"1.14.74.\"" },
			Refusal{ "a_control_byte", { L"--game", L"1.14.74\x1b" }, not_a_build + "\"1.14.74\\x1B\"" },
			Refusal{ "a_major_past_the_hosts_8_bits", { L"--game", L"256.0.0" }, "--game \"256.0.0\": the major number is at most 255, not 256" },
			Refusal{ "a_minor_past_the_hosts_8_bits", { L"--game", L"1.256.0" }, "--game \"1.256.0\": the minor number is at most 255, not 256" },
			Refusal{ "a_patch_past_the_hosts_12_bits", { L"--game", L"1.14.4096" }, "--game \"1.14.4096\": the patch number is at most 4095, not 4096" },
			Refusal{ "a_build_past_16_bits", { L"--game", L"1.14.74.99999" }, "--game \"1.14.74.99999\": the build number is at most 65535, not 99999" },
			Refusal{ "a_build_of_swapped_digits", { L"--game", L"1.14.47" }, "--game 1.14.47 is no game build; 1.14.74 is" + made_up },
			Refusal{ "a_build_that_never_existed", { L"--game", L"1.51.216" }, "--game 1.51.216 is no game build; 1.15.216 is" + made_up },
			Refusal{ "a_build_one_digit_off", { L"--game", L"1.13.60" }, "--game 1.13.60 is no game build; 1.13.61 is" + made_up },
			Refusal{ "a_build_part_the_game_never_had", { L"--game", L"1.14.74.1" }, "--game 1.14.74.1 is no game build; 1.14.74 is" + made_up },
			Refusal{ "a_limit_of_no_time", { L"--timeout", L"0" }, not_seconds + "\"0\"" },
			Refusal{ "a_limit_with_a_unit", { L"--timeout", L"3s" }, not_seconds + "\"3s\"" },
			Refusal{ "a_limit_past_a_day", { L"--timeout", L"86401" }, not_seconds + "\"86401\"" },
			Refusal{ "a_load_bound_of_no_time", { L"--max-load-ms", L"0" }, not_milliseconds + "\"0\"" },
			Refusal{ "a_negative_load_bound", { L"--max-load-ms", L"-500" }, not_milliseconds + "\"-500\"" },
			Refusal{ "a_load_bound_that_is_no_number", { L"--max-load-ms", L"fast" }, not_milliseconds + "\"fast\"" },
			Refusal{ "a_load_bound_with_a_fraction", { L"--max-load-ms", L"1.5" }, not_milliseconds + "\"1.5\"" },
			Refusal{ "a_load_bound_past_a_day", { L"--max-load-ms", L"86400001" }, not_milliseconds + "\"86400001\"" }));

	struct FolderRefusal
	{
		const char*                                               name;
		std::function<std::wstring(const std::filesystem::path&)> folder;  // from the test's folder
		std::string                                               message;
	};

	void PrintTo(const FolderRefusal& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	class StandInFolderRefusal : public ::testing::TestWithParam<FolderRefusal>
	{};

	// A folder that cannot be the game's is a wrong command line, refused before the stand-in
	// looks into it or writes anything.
	TEST_P(StandInFolderRefusal, IsAUsageErrorBeforeAnythingIsWalkedOrWritten)
	{
		const auto& test = GetParam();
		const auto  folder = fresh_scenario_folder();
		write_bytes(folder / L"notes.txt", "the author's notes");
		const auto given = test.folder(folder);
		const auto run = run_standin(folder, { L"--folder", given, host::beside_program(example_file).native() });
		EXPECT_EQ(run.exit_code, 2u) << run.output;
		EXPECT_NE(run.output.find("mq_standin: --folder "), std::string::npos) << run.output;
		EXPECT_NE(run.output.find(test.message), std::string::npos) << run.output;
		EXPECT_NE(run.output.find("usage: mq_standin"), std::string::npos) << run.output;
		EXPECT_EQ(std::distance(std::filesystem::directory_iterator{ folder }, std::filesystem::directory_iterator{}), 1) << "the stand-in wrote in its folder";
	}

	INSTANTIATE_TEST_SUITE_P(E2E, StandInFolderRefusal,
		::testing::Values(FolderRefusal{ "an_empty_value", [](const auto&) { return std::wstring{}; }, "--folder takes a folder, not an empty value" },
			FolderRefusal{ "the_root_of_the_drive_of_the_files", [](const auto&) { return std::wstring{ L"Z:\\" }; },
				"--folder Z:\\ is the root Z:\\: give a folder of its own for the game, such as Z:\\standin-game" },
			FolderRefusal{ "the_root_of_the_system_drive", [](const auto&) { return std::wstring{ L"C:\\" }; }, "--folder C:\\ is the root C:\\" },
			FolderRefusal{ "the_root_of_the_current_drive", [](const auto&) { return std::wstring{ L"\\" }; }, "--folder \\ is the root Z:\\" },
			FolderRefusal{ "a_root_reached_through_a_parent", [](const auto&) { return std::wstring{ L"C:\\windows\\.." }; }, "--folder C:\\windows\\.. is the root C:\\" },
			FolderRefusal{ "a_long_path_prefix", [](const auto& a_folder) { return L"\\\\?\\" + (a_folder / L"game").native(); },
				"path, which mq_standin does not take: give the folder's ordinary path" },
			FolderRefusal{ "a_path_too_long_to_start_the_game_in", [](const auto& a_folder) { return (a_folder / std::wstring(300 - a_folder.native().size(), L'g')).native(); },
				"is too long: mq_standin writes " },
			FolderRefusal{ "a_file", [](const auto& a_folder) { return (a_folder / L"notes.txt").native(); }, "notes.txt is a file, not a folder" },
			FolderRefusal{ "a_folder_below_a_file", [](const auto& a_folder) { return (a_folder / L"notes.txt" / L"game").native(); },
				"notes.txt\\game: Z:\\" }));

	// The ways of naming a folder that tests and authors use: relative to the current folder,
	// and absolute with either separator.
	TEST(StandInFolderGiven, IsPlayedInWhicheverWayItIsNamed)
	{
		const auto folder = fresh_scenario_folder();
		auto       forward = (folder / L"forward").native();
		std::ranges::replace(forward, L'\\', L'/');
		for (const auto& given : { std::wstring{ L"relative" }, forward, (folder / L"backward").native() }) {
			const auto run = run_standin(folder, { L"--folder", given, host::beside_program(example_file).native() });
			EXPECT_EQ(run.exit_code, 0u) << run.output;
		}
		for (const auto* made : { L"relative", L"forward", L"backward" }) {
			EXPECT_TRUE(std::filesystem::exists(folder / made / L"Starfield.exe")) << made;
		}
	}

	struct FolderCase
	{
		const char*                                       name;
		std::vector<std::pair<std::wstring, std::string>> files;  // in the game folder before the run
		bool                                              plugin_in_place;
		bool                                              library_in_place;
		std::vector<std::wstring>                         options;
		unsigned long                                     exit_code;
		std::string                                       line;
	};

	void PrintTo(const FolderCase& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	class StandInFolder : public ::testing::TestWithParam<FolderCase>
	{};

	constexpr wchar_t plugins[] = L"Data\\SFSE\\Plugins\\";

	// Every file in the folder before the run is there after it as it was, its time of last
	// writing too, whether the stand-in plays or refuses.
	TEST_P(StandInFolder, LeavesEveryFileItDidNotWriteAsItWas)
	{
		const auto& test = GetParam();
		const auto  folder = fresh_scenario_folder();
		const auto  game = folder / L"game";
		auto        files = test.files;
		auto        plugin = host::beside_program(example_file);
		auto        options = test.options;
		if (test.plugin_in_place) {
			files.emplace_back(std::wstring{ plugins } + example_file, read_bytes(plugin));
			plugin = game / files.back().first;
		}
		if (test.library_in_place) {
			// The library of the stand-in's own code, as an earlier run in another folder wrote it.
			const std::wstring library = std::wstring{ plugins } + L"versionlib-1-14-74-0.bin";
			const auto         first = run_standin(folder, { L"--folder", (folder / L"first").native(), plugin.native() });
			ASSERT_EQ(first.exit_code, 0u) << first.output;
			files.emplace_back(library, read_bytes(folder / L"first" / library));
			options.insert(options.end(), { L"--library", (game / library).native() });
		}
		std::vector<std::filesystem::file_time_type> written;
		for (const auto& [name, bytes] : files) {
			write_bytes(game / name, bytes);
			std::filesystem::last_write_time(game / name, std::filesystem::last_write_time(game / name) - std::chrono::hours{ 24 * 30 });
			written.push_back(std::filesystem::last_write_time(game / name));
		}
		options.insert(options.end(), { L"--game", L"1.14.74", L"--folder", game.native(), plugin.native() });
		const auto run = run_standin(folder, options);
		EXPECT_EQ(run.exit_code, test.exit_code) << run.output;
		EXPECT_NE(run.output.find(test.line), std::string::npos) << run.output;
		for (std::size_t i = 0; i < files.size(); ++i) {
			const auto file = game / files[i].first;
			EXPECT_EQ(read_bytes(file), files[i].second) << file;
			EXPECT_TRUE(std::filesystem::exists(file) && std::filesystem::last_write_time(file) == written[i]) << file;
		}
	}

	const std::vector<std::pair<std::wstring, std::string>> game_files{ { L"Starfield.exe", "the player's game" }, { L"steam_api64.dll", "the player's Steam client" },
		{ std::wstring{ plugins } + L"versionlib-1-14-74-0.bin", "the player's address library" } };
	const std::vector<std::pair<std::wstring, std::string>> authors_files{ { L"notes.txt", "the author's notes" }, { std::wstring{ plugins } + L"Other.ini", "another plug-in's settings" } };

	INSTANTIATE_TEST_SUITE_P(E2E, StandInFolder,
		::testing::Values(FolderCase{ "refuses_a_folder_that_holds_a_game", game_files, false, false, {}, 2, "holds files that mq_standin did not write (" },
			FolderCase{ "leaves_a_game_it_did_not_write_even_when_told_to_reuse_the_folder", game_files, false, false, { L"--reuse-folder" }, 2,
				": Starfield.exe is there and mq_standin did not write it; it leaves it as it is" },
			FolderCase{ "refuses_a_folder_that_holds_an_authors_files", authors_files, false, false, {}, 2, "or --reuse-folder to play there among them" },
			FolderCase{ "plays_among_an_authors_files_when_told_to_reuse_the_folder", authors_files, false, false, { L"--reuse-folder" }, 0, "passed on 1.14.74.0" },
			FolderCase{ "plays_the_plugin_in_its_place", {}, true, false, {}, 0, "passed on 1.14.74.0" },
			FolderCase{ "reads_the_library_file_in_its_place", {}, false, true, {}, 0, "passed on 1.14.74.0" }));

	// A folder the stand-in made is its own to play in again, for another store too, until
	// someone else puts a file in it.
	TEST(StandInFolderOfItsOwn, IsPlayedAgainWithoutBeingToldUntilItHoldsAnotherFile)
	{
		const auto folder = fresh_scenario_folder();
		const auto game = folder / L"game";
		const auto plugin = host::beside_program(example_file).native();
		for (const auto* store : { L"steam", L"microsoft-store", L"steam" }) {
			const auto run = run_standin(folder, { L"--store", store, L"--folder", game.native(), plugin });
			EXPECT_EQ(run.exit_code, 0u) << run.output;
		}
		write_bytes(game / L"notes.txt", "the author's notes");
		const auto refused = run_standin(folder, { L"--folder", game.native(), plugin });
		EXPECT_EQ(refused.exit_code, 2u) << refused.output;
		EXPECT_NE(refused.output.find("holds files that mq_standin did not write (notes.txt)"), std::string::npos) << refused.output;
	}

	// A plug-in that starts a process holding the game's output for two minutes: the run ends
	// at the limit, fails naming it, and the process is ended with the game.
	TEST(StandInTimeLimit, EndsTheGameAndWhatItStartedAndFails)
	{
		const auto folder = fresh_scenario_folder();
		const auto run = run_standin(folder, { L"--timeout", L"3", L"--folder", (folder / L"game").native(), host::beside_program(lingering_file).native() });
		EXPECT_EQ(run.exit_code, 1u) << run.output;
		EXPECT_NE(run.output.find("FAILED on 1.14.74.0: the game and what it started ran past the time limit of 3 s (--timeout) and were ended"), std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("passed"), std::string::npos) << run.output;
		const support::UniqueHandle child_mutex{ ::OpenMutexW(SYNCHRONIZE, FALSE, L"Local\\mq-lingering-plugin-child") };
		EXPECT_FALSE(child_mutex.valid()) << "the started process outlived the run";
	}

	// The time limit holds the matching too: expressions that each backtrack up to PCRE2's
	// limits take far longer together than the time limit leaves them. The one that ran out
	// of time is named, and the run ends with its verdict.
	TEST(StandInTimeLimit, HoldsTheMatchingOfTheExpectationsToo)
	{
		const auto                folder = fresh_scenario_folder();
		std::vector<std::wstring> arguments{ L"--timeout", L"10", L"--folder", (folder / L"game").native() };
		constexpr int             expectations = 600;
		for (int i = 0; i < expectations; ++i) {
			arguments.insert(arguments.end(), { L"--expect-output", L"^(.*.*.*.*)*[X" + std::to_wstring(i) + L"]$" });
		}
		arguments.push_back(host::beside_program(example_file).native());
		const auto run = run_standin(folder, arguments);
		EXPECT_EQ(run.exit_code, 1u) << run.output;
		EXPECT_NE(run.output.find("FAILED on 1.14.74.0: the time limit of 10 s (--timeout) ran out while matching --expect-output ^(.*.*.*.*)*[X"), std::string::npos)
			<< run.output;
		EXPECT_NE(run.output.find("; the expectations after it were not judged"), std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("passed"), std::string::npos) << run.output;
	}

	// What the game wrote to standard error is in the report, set apart, up to a cap that a
	// line names: a plug-in says there why it could not open its log.
	TEST(StandInReport, ShowsTheGamesStandardErrorUpToACap)
	{
		const auto folder = fresh_scenario_folder();
		auto       run = run_standin(folder, { L"--folder", (folder / L"game").native(), host::beside_program(chatty_file).native() });
		EXPECT_EQ(run.exit_code, 0u) << run.output;
		std::erase(run.output, '\r');
		const auto error = run.output.find("the game's standard error:\n  | ChattyPlugin: the first line on standard error\n  | ChattyPlugin fills its log");
		ASSERT_NE(error, std::string::npos) << run.output;
		const auto cut = run.output.find(" more bytes of it cut: the report shows the first 16384)\nend of the game's standard error\npassed on 1.14.74.0", error);
		EXPECT_NE(cut, std::string::npos) << run.output;
		EXPECT_EQ(run.output.find("the last line on standard error"), std::string::npos) << run.output;
	}

	// The author's own library file stands in for the host's; this one is for another build,
	// so the plug-in ends the game, and the program shows its message box.
	TEST(StandInLibrary, TheAuthorsFileIsTheOneThePluginReads)
	{
		const auto folder = fresh_scenario_folder();
		const auto library = folder / L"versionlib-other.bin";
		const auto bytes = host::encode_library({ .version = { 1, 8, 87, 0 } });
		{
			std::ofstream out{ library, std::ios::binary };
			out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		}
		const auto run = standin::run_process(host::beside_program(standin_file),
			{ L"--game", L"1.14.74", L"--library", library.native(), L"--folder", (folder / L"game").native(), host::beside_program(example_file).native() },
			{ .working_directory = folder, .environment = {}, .debugged = false });
		EXPECT_EQ(run.exit_code, 1u) << run.output;
		EXPECT_NE(run.output.find("message box \"ExamplePlugin.dll\": "), std::string::npos) << run.output;
		EXPECT_NE(run.output.find("Address library version mismatch."), std::string::npos) << run.output;
		EXPECT_NE(run.output.find("Read-in: 1.8.87.0"), std::string::npos) << run.output;
		EXPECT_NE(run.output.find("FAILED on 1.14.74.0: the plug-in showed a message box: it ended the game"), std::string::npos) << run.output;
	}
}
