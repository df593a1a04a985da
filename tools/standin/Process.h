#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace standin
{
	// The exit code of a program that ran past the time limit and was ended.
	inline constexpr unsigned long        timed_out_exit_code = 124;
	inline constexpr std::chrono::seconds default_time_limit{ 60 };

	struct ProcessResult
	{
		unsigned long exit_code{ 0 };
		std::string   output;          // standard output, and standard error unless it is kept apart
		std::string   error;           // standard error kept apart: its first error_kept bytes
		std::size_t   error_cut{ 0 };  // how many bytes of it came after those
		std::string   debug_output;    // what the program sent to its debugger, when debugged
		bool          timed_out{ false };
	};

	struct ProcessOptions
	{
		std::filesystem::path     working_directory;  // empty: the parent's
		std::vector<std::wstring> environment;        // extra NAME=value entries
		bool                      debugged{ false };  // run it under this process as its debugger
		std::chrono::milliseconds time_limit{ default_time_limit };
		std::size_t               error_kept{ 0 };  // above 0: standard error apart, at most this much of it kept
	};

	// Starts a program, collects everything it writes and waits for it to end, and for
	// every process it started that holds its output. At the time limit the program and
	// every process it started are ended, and the result says that it timed out and holds
	// what they wrote; it returns within a few seconds of the limit even if they are not
	// gone by then, or something outside them still holds their output. Whatever of them
	// still runs when this returns is ended then.
	ProcessResult run_process(const std::filesystem::path& a_program, const std::vector<std::wstring>& a_arguments, const ProcessOptions& a_options = {});

	// The running program's own path.
	std::filesystem::path own_program();
}
