#pragma once

#include <string>
#include <vector>

namespace bench
{
	// Runs this program again with a_arguments and returns what it printed; a child that
	// fails ends the benchmark, so that no figure comes from a broken run.
	[[nodiscard]] std::string run_self(const std::vector<std::wstring>& a_arguments);

	// A child's single printed number.
	[[nodiscard]] double run_self_for_number(const std::vector<std::wstring>& a_arguments);
}
