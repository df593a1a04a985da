#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "where FILE [ADDRESS...] [--json]": for each address, from the operands or else one a
	// line from standard input, the ID whose offset is the greatest at or below it.
	[[nodiscard]] std::unique_ptr<Command> add_where(CLI::App& a_program);
}
