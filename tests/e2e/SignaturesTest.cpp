#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <regex>
#include <string>

#include "GameBuild.h"
#include "Host.h"
#include "Scenario.h"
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

	// The last format-2 build and the first format-5 build.
	INSTANTIATE_TEST_SUITE_P(E2E, SignaturesBuilds, ::testing::Values(Build{ "build_1_14_74", { 1, 14, 74, 0 } }, Build{ "build_1_15_216", { 1, 15, 216, 0 } }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });
}
