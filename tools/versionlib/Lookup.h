#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "lookup FILE... ID... [--json]": the offset of each ID in each file.
	[[nodiscard]] std::unique_ptr<Command> add_lookup(CLI::App& a_program);
}
