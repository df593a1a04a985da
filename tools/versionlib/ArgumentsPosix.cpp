#include "Arguments.h"

namespace versionlib
{
	std::vector<std::string> utf8_arguments(int a_argc, char* a_argv[])
	{
		return { a_argv + (a_argc > 0 ? 1 : 0), a_argv + a_argc };
	}
}
