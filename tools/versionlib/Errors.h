#pragma once

#include <fmt/format.h>

#include <new>
#include <stdexcept>
#include <string_view>

namespace versionlib
{
	// The exit codes: data on standard output and 0, or a message on standard error and 1 or 2.
	inline constexpr int exit_ok = 0;
	inline constexpr int exit_bad_file = 1;
	inline constexpr int exit_usage = 2;
	inline constexpr int exit_different = 1;  // diff, as diff(1): the files differ
	inline constexpr int exit_trouble = 2;    // diff, as diff(1): any failure
	inline constexpr int exit_refused = 3;    // plugin --game: the host does not load the plug-in

	// A file that cannot be read, decoded or written; the message names the file.
	struct file_error : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	// Arguments the program cannot act on.
	struct usage_error : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	// Runs a_body, and names the file and what was being built when memory runs out.
	template <class Body>
	decltype(auto) naming_memory(std::string_view a_path, std::string_view a_what, Body a_body)
	{
		try {
			return a_body();
		} catch (const std::bad_alloc&) {
			throw file_error(fmt::format("{}: not enough memory for {}", a_path, a_what));
		}
	}
}
