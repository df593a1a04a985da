#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MessageBoxHook.h"
#include "Process.h"

namespace test
{
	// A child scenario runs in a fresh process of the same test program, so that the
	// fatal path can end it for real. Its message boxes are intercepted and reported on
	// standard output; see MessageBoxHook.h.
	using ChildScenario = void (*)();

	bool register_child_scenario(const char* a_name, ChildScenario a_scenario);

	using standin::MessageBoxCall;

	struct ChildResult
	{
		unsigned long               exit_code{ 0 };
		std::string                 output;        // what the child wrote, message-box reports removed
		std::string                 debug_output;  // what it sent to its debugger, when debugged
		std::vector<MessageBoxCall> boxes;
		bool                        timed_out{ false };  // ran past its time limit and was ended
	};

	// a_program: this test program, or a copy of it elsewhere. A child that timed out before
	// it came to run its scenario is taken as a start that Wine failed, and started once more.
	ChildResult run_child(std::string_view a_scenario, const standin::ProcessOptions& a_options = {}, const std::filesystem::path& a_program = standin::own_program());

	// For the test main: the scenario that "--child=NAME" names, empty when there is none.
	std::string_view child_scenario_argument(int a_argc, char** a_argv);

	// Runs the named scenario with message boxes intercepted and within the framework's
	// boundary, then exits: with 0 when the scenario returns, 99 when no scenario has that
	// name.
	[[noreturn]] void run_child_scenario(std::string_view a_name);
}

#define MQ_CHILD_SCENARIO(name)                                                                             \
	static void       mq_child_##name();                                                                    \
	static const bool mq_child_registered_##name = ::test::register_child_scenario(#name, mq_child_##name); \
	static void       mq_child_##name()
