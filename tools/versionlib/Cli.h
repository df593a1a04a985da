#pragma once

#include <ostream>
#include <span>
#include <string>

namespace versionlib
{
	// The whole program on its arguments (without the program name), as UTF-8; returns the
	// exit code.
	int run(std::span<const std::string> a_args, std::ostream& a_out, std::ostream& a_err);
}
