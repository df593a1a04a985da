#pragma once

#include <ostream>

#include "Commands.h"

namespace versionlib
{
	// "diff OLD NEW [--ids [ID...]] [--summary]": what NEW adds, removes and moves, for every
	// ID or for the IDs asked about. Exits as diff(1) does: 0 the same pairs, 1 different
	// pairs; trouble is exit_trouble.
	int diff(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
