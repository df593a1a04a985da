// Runs a program and writes the most memory it held at once, its largest resident set in
// kibibytes, to a file; then ends as the program ended. A child of the test program would
// count the test program's memory too (the system counts a process's memory from before
// its exec), where a child of this small process counts only its own besides a megabyte.
//
// peak_memory FILE PROGRAM [ARGUMENT...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

int main(int a_argc, char* a_argv[])
{
	constexpr int usage_error = 125;
	constexpr int not_started = 127;
	if (a_argc < 3) {
		return usage_error;
	}
	const auto child = fork();
	if (child == 0) {
		execv(a_argv[2], a_argv + 2);
		_exit(not_started);
	}
	int    status = 0;
	rusage usage{};
	if (child < 0 || wait4(child, &status, 0, &usage) != child) {
		return not_started;
	}
	std::ofstream(a_argv[1]) << usage.ru_maxrss << '\n';
	if (WIFSIGNALED(status)) {
		std::signal(WTERMSIG(status), SIG_DFL);
		std::raise(WTERMSIG(status));
	}
	return WEXITSTATUS(status);
}
