#include "Child.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "MessageBoxHook.h"
#include "support/Fatal.h"

namespace test
{
	namespace
	{
		constexpr std::string_view child_flag = "--child=";
		constexpr int              scenario_returned = 0;
		constexpr int              scenario_unknown = 99;

		std::map<std::string, ChildScenario, std::less<>>& scenarios()
		{
			static std::map<std::string, ChildScenario, std::less<>> registry;
			return registry;
		}
	}

	bool register_child_scenario(const char* a_name, ChildScenario a_scenario)
	{
		return scenarios().emplace(a_name, a_scenario).second;
	}

	ChildResult run_child(std::string_view a_scenario, const standin::ProcessOptions& a_options, const std::filesystem::path& a_program)
	{
		const std::wstring argument = std::wstring{ L"--child=" } + std::wstring(a_scenario.begin(), a_scenario.end());
		auto               process = standin::run_process(a_program, { argument }, a_options);

		ChildResult result{ process.exit_code, std::move(process.output), std::move(process.debug_output), {} };
		result.boxes = standin::take_message_boxes(result.output);
		return result;
	}

	void run_child_scenario(std::string_view a_name)
	{
		const auto found = scenarios().find(a_name);
		if (found == scenarios().end()) {
			std::fprintf(stderr, "unknown child scenario: %.*s\n", static_cast<int>(a_name.size()), a_name.data());
			std::fflush(stderr);
			std::_Exit(scenario_unknown);
		}
		standin::intercept_message_box(nullptr);
		// A scenario stands in for a plug-in that the host or the game calls into: what the
		// framework refuses becomes the fatal report there.
		support::fail_on_exception(found->second);
		std::fflush(stdout);
		std::fflush(stderr);
		std::_Exit(scenario_returned);
	}

	std::string_view child_scenario_argument(int a_argc, char** a_argv)
	{
		for (int i = 1; i < a_argc; ++i) {
			const std::string_view argument{ a_argv[i] };
			if (argument.starts_with(child_flag)) {
				return argument.substr(child_flag.size());
			}
		}
		return {};
	}
}
