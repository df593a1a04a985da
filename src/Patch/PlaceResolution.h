#pragma once

#include <cstdint>

#include "Modules.h"
#include "Patch/Change.h"
#include "support/SourceLocation.h"

namespace Patch
{
	// The address of a place in the running game: its ID, its pattern's one match in the
	// game's code or its address, followed through an instruction's operand when it says so,
	// then moved by its offset. Refused (support::Error, located at a_where) when a pattern
	// does not match exactly once or an instruction to follow does not hold its operand or
	// lies outside the game's code. Windows only.
	[[nodiscard]] std::uint64_t resolve(const Place& a_place, const Game& a_game, support::SourceLocation a_where);
}
