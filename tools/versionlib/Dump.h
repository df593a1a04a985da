#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "dump FILE [--sort ORDER] [--format FORMAT]": every ID and its offset, after a comment
	// line that encode reads back.
	[[nodiscard]] std::unique_ptr<Command> add_dump(CLI::App& a_program);
}
