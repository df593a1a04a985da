#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "verify FILE... [--exe GAME.EXE] [--max-errors N] [--json]": every problem of each
	// file, by the decoder of Verify.h.
	[[nodiscard]] std::unique_ptr<Command> add_verify(CLI::App& a_program);
}
