#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test
{
	// What one run of the program left behind.
	struct Run
	{
		int         code{ -1 };  // the exit code; -1 when a signal ended the program
		std::string out;
		std::string err;
	};

	// Where a run's standard output goes and what it may write.
	struct Launch
	{
		std::optional<std::filesystem::path> out_to{};           // instead of a file that Run::out reads
		std::optional<std::uint64_t>         file_size_limit{};  // bytes, for every file it writes
		std::optional<std::string>           input{};            // standard input; else empty
	};

	// Runs versionlib with the arguments, its output streams caught in files under a_scratch.
	// The sanitizers exit with their own code, so that a finding is never taken for a bad file.
	Run run_versionlib(const std::vector<std::string>& a_args, const std::filesystem::path& a_scratch, const Launch& a_launch = {});

	// A fresh folder of its own for each test, removed afterwards.
	class ScratchFolder
	{
	public:
		ScratchFolder();
		ScratchFolder(const ScratchFolder&) = delete;
		ScratchFolder& operator=(const ScratchFolder&) = delete;
		~ScratchFolder();

		[[nodiscard]] const std::filesystem::path& path() const noexcept { return _path; }

	private:
		std::filesystem::path _path;
	};
}
