#pragma once

#include <ostream>

#include "Commands.h"

namespace versionlib
{
	// "where FILE [ADDRESS...]": for each address, from the arguments or else one a line
	// from standard input, the ID whose offset is the greatest at or below it.
	int where(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
