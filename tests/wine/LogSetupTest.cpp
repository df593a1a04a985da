/*
 * Checks that log records reach the debugger output only while a debugger is attached, by running
 * one scenario with and without one. The scenario hooks OutputDebugStringA before log setup and
 * marks each call on standard output, where the run without a debugger must show no mark.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "Child.h"
#include "ImportHook.h"
#include "SFSE/Logger.h"

namespace
{
	using SFSE::log::level;

	constexpr std::string_view sent_marker = "sent to the debugger: ";

	using output_debug_string_t = void(WINAPI*)(LPCSTR);
	// Set by the scenario; the hook calls it without a check.
	output_debug_string_t forward_debug_string = nullptr;

	// Notes every debug string on standard output, then passes it on to the platform,
	// so that an attached debugger still receives it.
	void WINAPI note_debug_string(LPCSTR a_text)
	{
		std::printf("%.*s%s", static_cast<int>(sent_marker.size()), sent_marker.data(), a_text);
		std::fflush(stdout);
		forward_debug_string(a_text);
	}

	MQ_CHILD_SCENARIO(log_to_debugger)
	{
		forward_debug_string = reinterpret_cast<output_debug_string_t>(
			standin::replace_import(nullptr, "kernel32.dll", "OutputDebugStringA", reinterpret_cast<const void*>(&note_debug_string)));
		// Said on standard output, where the test looks for it.
		if (!forward_debug_string) {
			std::puts("OutputDebugStringA is not imported");
			return;
		}
		SFSE::log::setup("log_to_debugger");
		SFSE::log::emit(level::info, "to the debugger");
		SFSE::log::emit(level::debug, "never written");
	}

	TEST(LogSetup, WritesToTheDebuggerOnlyWhileOneIsAttached)
	{
		standin::ProcessOptions debugged;
		debugged.debugged = true;
		const auto attached = test::run_child("log_to_debugger", debugged);
		EXPECT_EQ(attached.exit_code, 0u) << attached.output;
		EXPECT_NE(attached.debug_output.find("] [I] to the debugger\r\n"), std::string::npos) << attached.debug_output;
		// The debug record is below what the log writes after setup.
		EXPECT_EQ(attached.debug_output.find("never written"), std::string::npos);

		const auto alone = test::run_child("log_to_debugger");
		EXPECT_EQ(alone.exit_code, 0u) << alone.output;
		EXPECT_EQ(alone.output.find(sent_marker), std::string::npos) << alone.output;
		// Without this check, a hook that was never set would also leave no mark, and the test
		// would pass for the wrong reason.
		EXPECT_EQ(alone.output.find("not imported"), std::string::npos) << alone.output;
	}
}
