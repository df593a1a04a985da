#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <ostream>
#include <regex>
#include <string>

#include "Game.h"
#include "GameBuild.h"
#include "Host.h"
#include "Scenario.h"
#include "Script.h"
#include "SFSE/PluginVersionRecord.h"
#include "Steps.h"

namespace
{
	using host::Platform;

	// The host decides on the plug-in of the folder's build; past its load, whether a table
	// of the address library is shared, then the message on which the plug-in looks up its
	// place.
	MQ_CHILD_SCENARIO(signatures_build)
	{
		host::Host host{ {} };
		report("load", host.load_plugin() ? "true" : "false");
		report("plugin_in_process", yes_no(::GetModuleHandleW(host::plugin_file) != nullptr));
		report("shared_table", yes_no(host::mapping_exists(Platform::steam) || host::mapping_exists(Platform::microsoft_store)));
		report("stage", "loaded");
		host.send_message(0);
		report("stage", "message delivered");
	}

	// The example that finds its places by pattern, in the folder's build: where the build
	// puts the indirect call that it changes, then the script.
	MQ_CHILD_SCENARIO(pattern_example_build)
	{
		host::Host host{ {} };
		const auto indirect = reinterpret_cast<const void*>(game::layout_of(host::game_version()).indirect);
		report("indirect_site", std::to_string(game::image_offset(indirect) + game::indirect_routine.site_offset));
		report("load", host.load_plugin() ? "true" : "false");
		host.send_message(0);
		standin::play_script(host);
	}

	constexpr wchar_t pattern_example_file[] = L"ByPatternPlugin.dll";

	// The plug-in's record states signatures alone: it finds its places by pattern.
	const host::GameBuild::RecordEdit signatures_alone = [](SFSE::PluginVersionRecord& a_record) {
		a_record.address_independence = SFSE::PluginVersionRecord::address_independence_bits::signatures;
	};

	struct Build
	{
		const char*  name;
		REL::Version version;
	};

	// Test names show the build rather than its bytes.
	void PrintTo(const Build& a_build, std::ostream* a_out)
	{
		*a_out << a_build.name;
	}

	class SignaturesBuilds : public ::testing::TestWithParam<Build>
	{};

	// Its one use of an address-library ID, at the host's message, is refused at that use.
	TEST_P(SignaturesBuilds, PluginLoadsWithoutALibraryFileAndItsIdLookupIsRefused)
	{
		const host::GameBuild build{ GetParam().version, false, host::plugin_file, signatures_alone };
		const auto            folder = fresh_scenario_folder();
		const auto            run = run_scenario("signatures_build", folder, host::install_game_build(folder, build));
		EXPECT_FALSE(std::filesystem::exists(host::library_file(folder, build.version, Platform::steam)));
		EXPECT_EQ(run.value("host_decision"), host::loads_decision);
		EXPECT_EQ(run.value("load"), "true");
		EXPECT_EQ(run.value("plugin_in_process"), "yes");
		EXPECT_EQ(run.value("shared_table"), "no");
		EXPECT_EQ(run.sequence({ "stage" }), std::vector<std::string>{ "stage=loaded" });

		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		EXPECT_EQ(run.child.boxes[0].caption, "Moravelquintarde.dll");
		EXPECT_TRUE(std::regex_match(run.child.boxes[0].text,
			std::regex{ R"(plugin/\w+\.cpp\(\d+\): The place with the address library ID \d+ cannot be looked up: the plug-in's exported record states signatures and no address library format, so the plug-in finds its places by pattern and has no address library\.
Name the place by a pattern, or state the address library format of its IDs in the record\.)" }))
			<< run.child.boxes[0].text;
	}

	// Its log lies in the one Documents folder, under the record's name.
	TEST_P(SignaturesBuilds, PatternExampleLoadsWithoutALibraryFileAndItsChangesRunWhereTheBuildPutsThem)
	{
		const host::GameBuild build{ GetParam().version, false, pattern_example_file };
		const auto            log_path = plugin_log_path().parent_path() / "ByPatternPlugin.log";
		std::filesystem::remove(log_path);
		const auto folder = fresh_scenario_folder();
		const auto run = run_scenario("pattern_example_build", folder, host::install_game_build(folder, build));
		EXPECT_FALSE(std::filesystem::exists(host::library_file(folder, build.version, Platform::steam)));
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_EQ(run.value("host_decision"), host::loads_decision);
		EXPECT_EQ(run.value("load"), "true");
		const auto lines = run.values("output");
		for (const auto* line : { "game round 1: vtable answered 207", "game round 1: indirect call answered 221", "game round 1: branch answered 32" }) {
			EXPECT_NE(std::ranges::find(lines, line), lines.end()) << line << "\n"
																   << run.child.output;
		}
		const auto log = read_file(log_path);
		const auto site = fmt::format("The 6-byte indirect call at e2e_tests.exe+0x{:X} now leads to", std::stoull(run.value("indirect_site")));
		EXPECT_NE(log.find(site), std::string::npos) << "expected: " << site << "\nlog:\n"
													 << log;
	}

	// The last format-2 build and the first format-5 build.
	INSTANTIATE_TEST_SUITE_P(E2E, SignaturesBuilds, ::testing::Values(Build{ "build_1_14_74", { 1, 14, 74, 0 } }, Build{ "build_1_15_216", { 1, 15, 216, 0 } }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });
}
