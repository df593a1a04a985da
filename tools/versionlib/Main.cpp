#include <iostream>

#include "Arguments.h"
#include "Cli.h"

int main(int a_argc, char* a_argv[])
{
	const auto arguments = versionlib::utf8_arguments(a_argc, a_argv);
	return versionlib::run(arguments, std::cout, std::cerr);
}
