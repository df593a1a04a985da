/*
 * Runs the versionlib program as a child process and hands back its exit code, signal, output and,
 * if asked, its peak memory. run_versionlib points the standard streams at files and starts the
 * child under limits and an ignored signal, which guard objects set before the spawn and take back
 * after it. If an interruption is asked for, it waits until the child stalls and then signals it.
 * The output files are read only after the child has ended. Limits and signal settings belong to
 * the whole process, so other threads would feel them too.
 */
#include "Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test
{
	namespace
	{
		// Differs from the codes 0 to 3 that the command tests expect, so a sanitizer's report is
		// not taken for one of those results.
		constexpr int sanitizer_exit_code = 86;

		std::string read_text(const std::filesystem::path& a_path)
		{
			// A file that cannot be opened gives an empty string, not an exception.
			std::ifstream      file(a_path, std::ios_base::binary);
			std::ostringstream text;
			text << file.rdbuf();
			return text.str();
		}

		constexpr std::uint64_t mebibyte = 1024 * 1024;

		// The file whose creation ends the stall.
		std::filesystem::path release_of(const Interruption& a_interruption)
		{
			return a_interruption.marker.string() + ".released";
		}

		// The environment with the sanitizers' exit code set, their allocation limit, no
		// quarantine of freed memory when the peak is measured, and the stand-in for fsync
		// when the run is to be interrupted.
		std::vector<std::string> child_environment(const Launch& a_launch)
		{
			std::vector<std::string> variables;
			for (auto variable = environ; *variable; ++variable) {
				const std::string_view text = *variable;
				if (!text.starts_with("ASAN_OPTIONS=") && !text.starts_with("UBSAN_OPTIONS=")) {
					variables.emplace_back(text);
				}
			}
			const auto  code = std::to_string(sanitizer_exit_code);
			const char* asan = std::getenv("ASAN_OPTIONS");
			const auto  limit = a_launch.memory_limit_mib ? ":max_allocation_size_mb=" + std::to_string(*a_launch.memory_limit_mib) : std::string{};
			const auto  freed = a_launch.peak_memory ? std::string{ ":quarantine_size_mb=0" } : std::string{};
			// A preloaded library comes before the sanitizer's runtime, which then must not insist.
			const auto order = a_launch.interruption ? std::string{ ":verify_asan_link_order=0" } : std::string{};
			// The caller's options come first, because the sanitizer lets a later setting win over
			// an earlier one.
			variables.push_back("ASAN_OPTIONS=" + std::string{ asan ? asan : "" } + ":exitcode=" + code + limit + freed + order);
			variables.push_back("UBSAN_OPTIONS=print_stacktrace=1:exitcode=" + code);
			if (a_launch.interruption) {
				variables.push_back(std::string{ "LD_PRELOAD=" } + VERSIONLIB_STALLED_SYNC);
				variables.push_back("MQ_STALLED_MARKER=" + a_launch.interruption->marker.string());
				variables.push_back("MQ_STALLED_RELEASE=" + release_of(*a_launch.interruption).string());
			}
			return variables;
		}

		// The pointers lead into a_texts, so its strings must neither change nor go away before
		// the spawn. The closing null ends the list, as argv and envp need.
		std::vector<char*> pointers(std::vector<std::string>& a_texts)
		{
			std::vector<char*> result;
			for (auto& text : a_texts) {
				result.push_back(text.data());
			}
			result.push_back(nullptr);
			return result;
		}

		// While it lives, the children started inherit the signal ignored; the test itself
		// expects no such signal meanwhile.
		class IgnoredSignal
		{
		public:
			explicit IgnoredSignal(std::optional<int> a_signal) :
				_signal(a_signal)
			{
				if (_signal) {
					// An ignored signal stays ignored across exec, while a handler would be reset
					// to the default.
					_previous = std::signal(*_signal, SIG_IGN);
				}
			}

			IgnoredSignal(const IgnoredSignal&) = delete;
			IgnoredSignal& operator=(const IgnoredSignal&) = delete;
			~IgnoredSignal()
			{
				if (_signal) {
					std::signal(*_signal, _previous);
				}
			}

		private:
			std::optional<int> _signal;
			void (*_previous)(int){ SIG_DFL };
		};

		// The limit holds for the children started while it lives; the test itself writes
		// and allocates nothing meanwhile.
		class ResourceLimit
		{
		public:
			ResourceLimit(int a_resource, std::optional<std::uint64_t> a_value) :
				_resource(a_resource)
			{
				getrlimit(_resource, &_previous);
				if (a_value) {
					rlimit limited = _previous;
					// Only the soft limit changes, so the destructor can raise it again without
					// privileges; a lowered hard limit could not be raised that way.
					limited.rlim_cur = static_cast<rlim_t>(*a_value);
					setrlimit(_resource, &limited);
				}
			}

			ResourceLimit(const ResourceLimit&) = delete;
			ResourceLimit& operator=(const ResourceLimit&) = delete;
			~ResourceLimit() { setrlimit(_resource, &_previous); }

		private:
			int    _resource;
			rlimit _previous{};
		};

		std::optional<std::uint64_t> address_space_limit(std::optional<std::uint64_t> a_memory_limit_mib)
		{
			// Without allocation_failure_throws no address space limit is set, and the memory
			// limit acts only through max_allocation_size_mb in ASAN_OPTIONS.
			if (!allocation_failure_throws || !a_memory_limit_mib) {
				return std::nullopt;
			}
			return *a_memory_limit_mib * mebibyte;
		}

		class FileActions
		{
		public:
			FileActions() { posix_spawn_file_actions_init(&_actions); }
			FileActions(const FileActions&) = delete;
			FileActions& operator=(const FileActions&) = delete;
			~FileActions() { posix_spawn_file_actions_destroy(&_actions); }

			void redirect(int a_fd, const std::filesystem::path& a_path)
			{
				posix_spawn_file_actions_addopen(&_actions, a_fd, a_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			}

			void read_from(const std::filesystem::path& a_path)
			{
				posix_spawn_file_actions_addopen(&_actions, 0, a_path.c_str(), O_RDONLY, 0);
			}

			[[nodiscard]] const posix_spawn_file_actions_t* get() const noexcept { return &_actions; }

		private:
			posix_spawn_file_actions_t _actions;
		};
	}

	namespace
	{
		// Waits, without a time limit of its own (the test's holds), until the child has
		// stalled or ended, then sends the signal.
		void interrupt_when_stalled(pid_t a_child, const Interruption& a_interruption)
		{
			constexpr auto poll = std::chrono::milliseconds{ 10 };
			// The marker must not exist before the run, or the wait ends at once and the signal is
			// sent before the stall.
			while (!std::filesystem::exists(a_interruption.marker)) {
				// Without this check, a child that ended without stalling would leave the loop
				// waiting forever. WNOHANG makes waitpid return 0 while the child still runs.
				if (int status = 0; waitpid(a_child, &status, WNOHANG) == a_child) {
					throw std::runtime_error("versionlib ended before it stalled");
				}
				std::this_thread::sleep_for(poll);
			}
			kill(a_child, a_interruption.signal);
			// An ignored signal is discarded as it is sent: one that the child handles is
			// pending by now, and taken before the child can see the release.
			if (a_interruption.ignored) {
				std::ofstream{ release_of(a_interruption) };
			}
		}
	}

	Run run_versionlib(const std::vector<std::string>& a_args, const std::filesystem::path& a_scratch, const Launch& a_launch)
	{
		const auto               peak_path = a_scratch / "peak";
		std::vector<std::string> argv{ VERSIONLIB_PROGRAM };
		if (a_launch.peak_memory) {
			// Puts the wrapper, its output file and then the program in the order that
			// PeakMemory.cpp expects. The wrapper ends with its child's code or signal, so the
			// status below reads the same either way.
			argv.insert(argv.begin(), { VERSIONLIB_PEAK_MEMORY, peak_path.string() });
		}
		argv.insert(argv.end(), a_args.begin(), a_args.end());
		auto       envp = child_environment(a_launch);
		const auto out_path = a_launch.out_to.value_or(a_scratch / "stdout");
		const auto err_path = a_scratch / "stderr";

		const auto in_path = a_scratch / "stdin";
		// Without input the child meets the end of an empty file at once instead of reading the
		// test's own standard input. The temporary stream is closed, and so flushed, at the end of
		// this statement.
		std::ofstream(in_path, std::ios_base::binary) << a_launch.input.value_or("");

		FileActions actions;
		actions.read_from(in_path);
		actions.redirect(1, out_path);
		actions.redirect(2, err_path);
		pid_t child = 0;
		auto  argv_pointers = pointers(argv);
		auto  env_pointers = pointers(envp);
		{
			// The guards live just for this block: the child has inherited their settings by the
			// time posix_spawn returns, and the test gets its own back before it waits or reads,
			// also when the throw is taken.
			const ResourceLimit file_size{ RLIMIT_FSIZE, a_launch.file_size_limit };
			const ResourceLimit address_space{ RLIMIT_AS, address_space_limit(a_launch.memory_limit_mib) };
			const IgnoredSignal ignored{ a_launch.interruption && a_launch.interruption->ignored ? std::optional{ a_launch.interruption->signal } : std::nullopt };
			if (posix_spawn(&child, argv[0].c_str(), actions.get(), nullptr, argv_pointers.data(), env_pointers.data()) != 0) {
				throw std::runtime_error("cannot start " + argv[0]);
			}
		}
		if (a_launch.interruption) {
			interrupt_when_stalled(child, *a_launch.interruption);
		}
		int status = 0;
		waitpid(child, &status, 0);
		if (a_launch.interruption) {
			// Left in place, the file would end the stall of the next run with this marker at
			// once.
			std::filesystem::remove(release_of(*a_launch.interruption));
		}
		const auto out = a_launch.out_to ? std::string{} : read_text(out_path);
		// In kibibytes, as the wrapper writes it; an empty or missing file makes stoull throw.
		const auto peak = a_launch.peak_memory ? std::stoull(read_text(peak_path)) : 0;
		// A child ended by a signal has no exit code and gets -1, with the signal's number in a
		// field of its own.
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, read_text(err_path), WIFSIGNALED(status) ? WTERMSIG(status) : 0, peak };
	}

	ScratchFolder::ScratchFolder()
	{
		// mkdtemp writes the folder's real name over the six X in place, so it needs a string that
		// it can change.
		auto pattern = (std::filesystem::temp_directory_path() / "versionlib-XXXXXX").string();
		if (!mkdtemp(pattern.data())) {
			throw std::runtime_error("cannot make a scratch folder");
		}
		_path = pattern;
	}

	ScratchFolder::~ScratchFolder()
	{
		// With an error code, remove_all does not throw on file errors; an exception leaving a
		// destructor would end the test program.
		std::error_code ignored;
		std::filesystem::remove_all(_path, ignored);
	}
}
