#pragma once

#include <string>

#include "support/SourceLocation.h"

namespace test
{
	// What the fatal path throws in builds without Windows (the host tests and the fuzzer),
	// so that a test or a fuzz input can observe a fatal report and go on.
	struct FatalReport
	{
		std::string             message;
		support::SourceLocation where;
	};
}
