#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "encode INPUT OUT [--version A.B.C.D] [--format 2|5] [--label TEXT] [--unit N]
	// [--max-slots N]": an address-library file from a table of pairs, as dump writes it.
	[[nodiscard]] std::unique_ptr<Command> add_encode(CLI::App& a_program);
}
