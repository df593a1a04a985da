#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace standin
{
	// The exit code of a program that ran past the time limit and was ended.
	inline constexpr unsigned long timed_out_exit_code = 124;

	struct ProcessResult
	{
		unsigned long exit_code{ 0 };
		std::string   output;        // standard output and standard error, interleaved
		std::string   debug_output;  // what the program sent to its debugger, when debugged
	};

	struct ProcessOptions
	{
		std::filesystem::path     working_directory;  // empty: the parent's
		std::vector<std::wstring> environment;        // extra NAME=value entries
		bool                      debugged{ false };  // run it under this process as its debugger
	};

	// Starts a program, collects everything it writes and waits for it to end.
	ProcessResult run_process(const std::filesystem::path& a_program, const std::vector<std::wstring>& a_arguments, const ProcessOptions& a_options = {});

	// The running program's own path.
	std::filesystem::path own_program();
}
