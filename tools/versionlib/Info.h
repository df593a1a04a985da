#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "info FILE... [--json]": what each file's header says and what its table holds.
	[[nodiscard]] std::unique_ptr<Command> add_info(CLI::App& a_program);
}
