#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string_view>

#include "Child.h"

int main(int argc, char** argv)
{
	// Text mode would turn every "\n" into CR LF on its way to the parent.
	::_setmode(::_fileno(stdout), _O_BINARY);
	::_setmode(::_fileno(stderr), _O_BINARY);

	if (const auto scenario = test::child_scenario_argument(argc, argv); !scenario.empty()) {
		test::run_child_scenario(scenario);
	}
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
