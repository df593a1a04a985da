// versionlib diff of two real builds' files, as an author runs it: the optimised program
// in a process of its own, its report to /dev/null. The target is under a second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace
{
	constexpr const char* program = VERSIONLIB_PROGRAM;
	constexpr double      target_seconds = 1.0;

	std::filesystem::path samples;

	// Runs versionlib with a_args, its standard output and error discarded; the exit code.
	int run_versionlib(std::vector<std::string> a_args)
	{
		a_args.insert(a_args.begin(), program);
		std::vector<char*> argv;
		for (auto& arg : a_args) {
			argv.push_back(arg.data());
		}
		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
		posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
		pid_t      child = 0;
		const auto started = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		if (started != 0) {
			throw std::runtime_error(std::string{ "cannot start " } + program);
		}
		int status = 0;
		waitpid(child, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	}

	// Every change of 1.8.86 to 1.14.74 (about 840,000 and 900,000 entries), or their counts.
	void diff_real_builds(benchmark::State& a_state, std::vector<std::string> a_more)
	{
		std::vector<std::string> args{ "diff", (samples / "versionlib-1-8-86-0.bin").string(), (samples / "versionlib-1-14-74-0-1.bin").string() };
		args.insert(args.end(), a_more.begin(), a_more.end());
		double longest = 0;
		for (auto _ : a_state) {
			const auto start = std::chrono::steady_clock::now();
			const auto code = run_versionlib(args);
			const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			if (code != 1) {
				a_state.SkipWithError("versionlib diff did not exit 1 for files that differ");
				return;
			}
			a_state.SetIterationTime(seconds);
			longest = std::max(longest, seconds);
		}
		a_state.counters["longest_s"] = longest;
		a_state.counters["under_1_s"] = longest < target_seconds ? 1 : 0;
	}

	BENCHMARK_CAPTURE(diff_real_builds, every_change, std::vector<std::string>{})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
	BENCHMARK_CAPTURE(diff_real_builds, summary, std::vector<std::string>{ "--summary" })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}

// versionlib_diff_bench SAMPLES [benchmark options...]
int main(int a_argc, char** a_argv)
{
	if (a_argc < 2) {
		std::fprintf(stderr, "usage: versionlib_diff_bench SAMPLES-FOLDER [benchmark options...]\n");
		return 2;
	}
	samples = a_argv[1];
	a_argv[1] = a_argv[0];
	--a_argc;
	++a_argv;
	benchmark::Initialize(&a_argc, a_argv);
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
