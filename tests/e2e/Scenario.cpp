/*
 * Runs a named scenario in a child process and turns its printed output into keyed reports that a
 * test can query. The one-argument run removes the plug-in's log, makes an empty folder and passes
 * it to the other overload, which starts the child there and parses what it printed.
 */
#include "Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

std::filesystem::path plugin_log_path()
{
	return plugin_log_folder() / "Moravelquintarde.log";
}

std::string ScenarioRun::value(std::string_view a_key) const
{
	// A missing key and a key reported with an empty value give the same result here.
	const auto found = std::ranges::find(reports, a_key, [](const auto& a_report) { return std::string_view{ a_report.first }; });
	return found == reports.end() ? std::string{} : found->second;
}

std::vector<std::string> ScenarioRun::values(std::string_view a_key) const
{
	std::vector<std::string> found;
	for (const auto& [key, value] : reports) {
		if (key == a_key) {
			found.push_back(value);
		}
	}
	return found;
}

std::vector<std::string> ScenarioRun::sequence(std::initializer_list<std::string_view> a_keys) const
{
	std::vector<std::string> found;
	for (const auto& [key, value] : reports) {
		if (std::ranges::find(a_keys, key) != a_keys.end()) {
			found.push_back(key + "=" + value);
		}
	}
	return found;
}

std::filesystem::path fresh_scenario_folder()
{
	const auto test = ::testing::UnitTest::GetInstance()->current_test_info();
	if (!test) {
		throw std::logic_error("a scenario folder belongs to a test");
	}
	auto name = std::string{ test->test_suite_name() } + "." + test->name();
	// Parameterized test names contain slashes, which would nest folders: E2E/GameScript.X/a
	// becomes E2E_GameScript.X_a.
	std::ranges::replace(name, '/', '_');
	const auto folder = standin::own_program().parent_path() / "scenarios" / name;
	// A second call within one test returns the same path and wipes what the first call's user
	// left there.
	std::filesystem::remove_all(folder);
	std::filesystem::create_directories(folder);
	return folder;
}

ScenarioRun run_scenario(std::string_view a_name, const std::filesystem::path& a_folder, const std::filesystem::path& a_program)
{
	standin::ProcessOptions options;
	options.working_directory = a_folder;
	ScenarioRun run{ test::run_child(a_name, options, a_program), a_folder, {} };
	run.reports = parse_reports(run.child.output);
	return run;
}

ScenarioRun run_scenario(std::string_view a_name)
{
	std::filesystem::remove(plugin_log_path());
	return run_scenario(a_name, fresh_scenario_folder());
}
