#include "Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace test
{
	namespace
	{
		constexpr int sanitizer_exit_code = 86;

		std::string read_text(const std::filesystem::path& a_path)
		{
			std::ifstream      file(a_path, std::ios_base::binary);
			std::ostringstream text;
			text << file.rdbuf();
			return text.str();
		}

		// The environment with the sanitizers' exit code set.
		std::vector<std::string> child_environment()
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
			variables.push_back("ASAN_OPTIONS=" + std::string{ asan ? asan : "" } + ":exitcode=" + code);
			variables.push_back("UBSAN_OPTIONS=print_stacktrace=1:exitcode=" + code);
			return variables;
		}

		std::vector<char*> pointers(std::vector<std::string>& a_texts)
		{
			std::vector<char*> result;
			for (auto& text : a_texts) {
				result.push_back(text.data());
			}
			result.push_back(nullptr);
			return result;
		}

		// The limit holds for the children started while it lives; the test itself writes
		// nothing meanwhile.
		class FileSizeLimit
		{
		public:
			explicit FileSizeLimit(std::optional<std::uint64_t> a_bytes)
			{
				getrlimit(RLIMIT_FSIZE, &_previous);
				if (a_bytes) {
					rlimit limited = _previous;
					limited.rlim_cur = static_cast<rlim_t>(*a_bytes);
					setrlimit(RLIMIT_FSIZE, &limited);
				}
			}

			FileSizeLimit(const FileSizeLimit&) = delete;
			FileSizeLimit& operator=(const FileSizeLimit&) = delete;
			~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &_previous); }

		private:
			rlimit _previous{};
		};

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

	Run run_versionlib(const std::vector<std::string>& a_args, const std::filesystem::path& a_scratch, const Launch& a_launch)
	{
		std::vector<std::string> argv{ VERSIONLIB_PROGRAM };
		argv.insert(argv.end(), a_args.begin(), a_args.end());
		auto       envp = child_environment();
		const auto out_path = a_launch.out_to.value_or(a_scratch / "stdout");
		const auto err_path = a_scratch / "stderr";

		const auto in_path = a_scratch / "stdin";
		std::ofstream(in_path, std::ios_base::binary) << a_launch.input.value_or("");

		FileActions actions;
		actions.read_from(in_path);
		actions.redirect(1, out_path);
		actions.redirect(2, err_path);
		pid_t child = 0;
		auto  argv_pointers = pointers(argv);
		auto  env_pointers = pointers(envp);
		{
			const FileSizeLimit limit{ a_launch.file_size_limit };
			if (posix_spawn(&child, argv[0].c_str(), actions.get(), nullptr, argv_pointers.data(), env_pointers.data()) != 0) {
				throw std::runtime_error("cannot start " + argv[0]);
			}
		}
		int status = 0;
		waitpid(child, &status, 0);
		const auto out = a_launch.out_to ? std::string{} : read_text(out_path);
		return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, read_text(err_path) };
	}

	ScratchFolder::ScratchFolder()
	{
		auto pattern = (std::filesystem::temp_directory_path() / "versionlib-XXXXXX").string();
		if (!mkdtemp(pattern.data())) {
			throw std::runtime_error("cannot make a scratch folder");
		}
		_path = pattern;
	}

	ScratchFolder::~ScratchFolder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(_path, ignored);
	}
}
