#pragma once

#include <ostream>

#include "Commands.h"

namespace versionlib
{
	// "plugin DLL [--game A.B.C]": a plug-in's exported record, every field, and the host's
	// decision on it for the game build or for each era of host releases.
	int plugin(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
