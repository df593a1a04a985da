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
		int         signal{ 0 };  // the signal that ended it, if one did
		// With Launch::peak_memory: the most memory it held at once, its largest resident
		// set, in kibibytes.
		std::uint64_t peak_kib{ 0 };
	};

	// A run stalled where encode syncs its complete temporary file, then sent a signal.
	// With ignored, the child starts with the signal ignored, as under nohup, and the stall
	// ends once the signal has been sent.
	struct Interruption
	{
		int                   signal{ 0 };
		std::filesystem::path marker;  // created by the child once it stalls
		bool                  ignored{ false };
	};

	// Where a run's standard output goes and what it may write.
	struct Launch
	{
		std::optional<std::filesystem::path> out_to{};           // instead of a file that Run::out reads
		std::optional<std::uint64_t>         file_size_limit{};  // bytes, for every file it writes
		std::optional<std::string>           input{};            // standard input; else empty
		// Mebibytes of memory: the address space, or under the address sanitizer (which
		// reserves terabytes for itself) the largest single allocation, past which it aborts.
		std::optional<std::uint64_t> memory_limit_mib{};
		std::optional<Interruption>  interruption{};
		// Whether to measure Run::peak_kib. The address sanitizer then gives back at once
		// what is freed, as the program would without it.
		bool peak_memory{ false };
	};

	// Whether a failed allocation throws std::bad_alloc in versionlib, or the address
	// sanitizer ends it instead.
	inline constexpr bool allocation_failure_throws =
#if defined(__SANITIZE_ADDRESS__)
		false;
#else
		true;
#endif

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
