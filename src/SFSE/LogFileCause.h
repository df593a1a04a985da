#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace SFSE::log
{
	// Why the log file a_file cannot be opened for writing, in words that a player reads,
	// with what to do: found by looking at what stands at the path's parts (a file where a
	// folder goes, a folder or a read-only file in the file's place, a name no file may
	// have), and from the platform's error a_error where they show nothing.
	[[nodiscard]] std::string open_failure_cause(const std::filesystem::path& a_file, std::uint32_t a_error);

	// Why a write to the log failed with the platform's error a_error.
	[[nodiscard]] std::string write_failure_cause(std::uint32_t a_error);
}
