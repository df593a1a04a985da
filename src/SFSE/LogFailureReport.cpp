/*
 * Words the three log failures and passes each to say, which writes to standard error first and
 * then to the debugger output.
 */
#include "SFSE/LogFailureReport.h"

#include <windows.h>

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "support/Text.h"

namespace SFSE::log
{
	namespace
	{
		void say(const std::string& a_text)
		{
			// The line break is joined on first, so text and break go out in one call.
			const auto line = a_text + "\n";
			std::fputs(line.c_str(), stderr);
			// Pushes the line out at once, even if the stream has been given a buffer.
			std::fflush(stderr);
			// Text that does not decode is left out of the debugger output only; standard error
			// already has it.
			if (const auto wide = support::decode_utf8(line)) {
				::OutputDebugStringW(wide->c_str());
			}
		}
	}

	void report_unopened_log(std::string_view a_owner, const std::filesystem::path& a_file, std::string_view a_cause)
	{
		say(fmt::format("{} writes no log: {} cannot be opened, because {}. The plug-in goes on without its log.", a_owner, support::path_text(a_file), a_cause));
	}

	void report_no_log_folder(std::string_view a_owner)
	{
		say(fmt::format("{} writes no log: the system does not say where the Documents folder is, where the log goes. The plug-in goes on without its log.", a_owner));
	}

	void report_unwritten_log(std::string_view a_owner, const std::filesystem::path& a_file, std::string_view a_cause)
	{
		say(fmt::format("{} cannot write its log {}, because {}: records are missing from it from here on. The plug-in goes on.", a_owner, support::path_text(a_file), a_cause));
	}
}
