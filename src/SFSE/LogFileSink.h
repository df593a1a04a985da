#pragma once

#include <spdlog/sinks/sink.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace SFSE::log
{
	// A sink on the log file, or no sink and why the file cannot be opened, in words that
	// a player reads.
	struct OpenedLogFile
	{
		std::shared_ptr<spdlog::sinks::sink> sink;
		std::string                          cause;
	};

	// A mutex-guarded sink that writes each line straight to the end of a_file. The first
	// module of the process to open the file empties it, or creates it with its folders
	// when they are missing; every other module of the process that opens it while one has
	// it open, two copies of one plug-in or two plug-ins of one name, adds its lines to the
	// same file, one whole line at a time. Every line reaches the system before the write
	// returns, so the file is complete whenever the process ends.
	//
	// A failure to open is an answer rather than an exception: it is expected, and the
	// plug-in goes on without its log. A line that cannot be written is reported in
	// a_owner's name on standard error and the debugger output, once until a line is
	// written again.
	[[nodiscard]] OpenedLogFile open_log_file_sink(const std::filesystem::path& a_file, std::string_view a_owner);
}
