#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "Host.h"
#include "Process.h"
#include "Scenario.h"
#include "addresslib/Encoder.h"

// mq_standin, the program authors test their plug-ins with, as they run it: on this
// project's plug-in and the example, its verdict and what it says about each.

namespace
{
	constexpr wchar_t standin_file[] = L"mq_standin.exe";
	constexpr wchar_t example_file[] = L"ExamplePlugin.dll";
	constexpr wchar_t format_5_example_file[] = L"FormatFivePlugin.dll";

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
					"passed on 1.14.74.0" } },
			Run{ "resolves_the_examples_format_5_ids_through_the_format_5_table", { L"--game", L"1.15.216" }, example_file, 0,
				{ "host decision: loads", "load entry answered: true", "address library shared as: AddressLib-Offsets-v5-1-15-216-0-0",
					"] [I] game 1.15.216.0: ID 402211 is the executable's base + 0x", "] [I] address library format 5; the player is not loaded yet",
					"The call at offset 0x", " now leads to the plug-in", "passed on 1.15.216.0" } },
			Run{ "loads_a_format_5_plugin_on_a_later_build", { L"--game", L"1.16.236" }, format_5_example_file, 0,
				{ "host decision: loads", "address library shared as: AddressLib-Offsets-v5-1-16-236-0-0", "] [I] game 1.16.236.0: ID 402211 is the executable's base + 0x",
					"passed on 1.16.236.0" } },
			Run{ "refuses_a_format_5_plugin_before_1_15_216", { L"--game", L"1.14.74", L"--expect-refused" }, format_5_example_file, 0,
				{ "host decision: disabled, incompatible with current version of the game", "passed on 1.14.74.0" } },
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
			Run{ "refuses_a_log_expectation_that_is_no_regex", { L"--expect-log", L"(" }, example_file, 2, { "--expect-log ( is not an ECMAScript regex" } },
			Run{ "wants_a_plugin", { L"--game", L"1.14.74" }, nullptr, 2, { "no plug-in given" } }));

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
