#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Child.h"
#include "REL/Version.h"
#include "Report.h"

// What a test learns from a scenario, run in a child process of the test program.

namespace host
{
	// The plug-in's version as the project states it, and its record's packed word.
	inline constexpr REL::Version  plugin_version{ MQ_PLUGIN_VERSION_PARTS };
	inline constexpr std::uint32_t plugin_packed_version = MQ_PLUGIN_PACKED_VERSION;
}

// Where every test program's plug-in log lies: the Documents folder that the process sees.
[[nodiscard]] std::filesystem::path plugin_log_path();

struct ScenarioRun
{
	test::ChildResult     child;
	std::filesystem::path folder;
	Reports               reports;

	// The first value reported under the key; empty when there is none.
	[[nodiscard]] std::string              value(std::string_view a_key) const;
	[[nodiscard]] std::vector<std::string> values(std::string_view a_key) const;
	// The reports under any of the keys, in order, as "key=value".
	[[nodiscard]] std::vector<std::string> sequence(std::initializer_list<std::string_view> a_keys) const;
};

// A fresh, empty folder for the current test, under this program's folder.
[[nodiscard]] std::filesystem::path fresh_scenario_folder();

// Runs a child scenario with the folder as its current directory, in this program or a copy
// of it. The log is left as it is.
[[nodiscard]] ScenarioRun run_scenario(std::string_view a_name, const std::filesystem::path& a_folder, const std::filesystem::path& a_program = standin::own_program());

// The same in a fresh folder, after removing the plug-in's log. The tests of this program
// hold one lock on the log, so no other scenario writes it meanwhile.
[[nodiscard]] ScenarioRun run_scenario(std::string_view a_name);
