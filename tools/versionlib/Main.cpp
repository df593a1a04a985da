#include <csignal>
#include <iostream>

#include "Arguments.h"
#include "Cli.h"

int main(int a_argc, char* a_argv[])
{
#ifdef SIGXFSZ
	// A write past the file-size limit then fails and is reported, where the signal would
	// end the program with its output cut short and its temporary file left behind.
	std::signal(SIGXFSZ, SIG_IGN);
#endif
	const auto arguments = versionlib::utf8_arguments(a_argc, a_argv);
	return versionlib::run(arguments, std::cout, std::cerr);
}
