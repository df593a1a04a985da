#pragma once

#include <string>
#include <vector>

namespace versionlib
{
	// The program's arguments without its name, as UTF-8: on Windows from the wide command
	// line, since main's narrow arguments are in the ANSI code page.
	[[nodiscard]] std::vector<std::string> utf8_arguments(int a_argc, char* a_argv[]);
}
