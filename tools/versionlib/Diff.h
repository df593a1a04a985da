#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "diff OLD NEW [--ids [ID...]] [--summary] [--json]": what NEW adds, removes and moves,
	// for every ID or for the IDs asked about. Exits as diff(1) does: 0 the same pairs, 1
	// different pairs; trouble is exit_trouble.
	[[nodiscard]] std::unique_ptr<Command> add_diff(CLI::App& a_program);
}
