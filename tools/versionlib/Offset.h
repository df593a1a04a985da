#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "offset FILE OFFSET...": the ID at each offset, the reverse of lookup.
	[[nodiscard]] std::unique_ptr<Command> add_offset(CLI::App& a_program);
}
