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

		// Takes every framed message-box report out of the output.
		void extract_boxes(ChildResult& a_result)
		{
			std::string rest;
			std::size_t pos = 0;
			while (pos < a_result.output.size()) {
				const auto begin = a_result.output.find(box_begin, pos);
				const auto separator = a_result.output.find(box_separator, begin);
				const auto end = a_result.output.find(box_end, separator);
				if (begin == std::string::npos || separator == std::string::npos || end == std::string::npos) {
					break;
				}
				rest.append(a_result.output, pos, begin - pos);
				a_result.boxes.push_back({ a_result.output.substr(begin + 1, separator - begin - 1),
					a_result.output.substr(separator + 1, end - separator - 1) });
				pos = end + 1;
			}
			rest.append(a_result.output, std::min(pos, a_result.output.size()));
			a_result.output = std::move(rest);
		}
	}

	bool register_child_scenario(const char* a_name, ChildScenario a_scenario)
	{
		return scenarios().emplace(a_name, a_scenario).second;
	}

	ChildResult run_child(std::string_view a_scenario, const ProcessOptions& a_options, const std::filesystem::path& a_program)
	{
		const std::wstring argument = std::wstring{ L"--child=" } + std::wstring(a_scenario.begin(), a_scenario.end());
		auto               process = run_process(a_program, { argument }, a_options);

		ChildResult result{ process.exit_code, std::move(process.output), std::move(process.debug_output), {} };
		extract_boxes(result);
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
		intercept_message_box(nullptr);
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
