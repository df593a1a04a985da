#pragma once

#include <memory>

#include "Command.h"

namespace versionlib
{
	// "plugin DLL [--game A.B.C] [--json]": a plug-in's exported record, every field, and the
	// host's decision on it for the game build or for each era of host releases.
	[[nodiscard]] std::unique_ptr<Command> add_plugin(CLI::App& a_program);
}
