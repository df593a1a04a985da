#pragma once

#include <filesystem>
#include <string_view>

namespace SFSE::log
{
	// What a plug-in says when its log fails, where a player and an author see it without
	// the log: on standard error, which a host's or a test's report shows, and on the
	// debugger output, whether a debugger is attached or not (debug-output viewers read it
	// then). One line each time, in a_owner's name.

	// The log a_file cannot be opened, because a_cause; the plug-in goes on without it.
	void report_unopened_log(std::string_view a_owner, const std::filesystem::path& a_file, std::string_view a_cause);

	// The platform does not say where the Documents folder is, where the log goes.
	void report_no_log_folder(std::string_view a_owner);

	// A record cannot be written to the log a_file, because a_cause.
	void report_unwritten_log(std::string_view a_owner, const std::filesystem::path& a_file, std::string_view a_cause);
}
