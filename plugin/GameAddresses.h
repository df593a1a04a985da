#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <Moravelquintarde/Patch/Change.h>

#include "GameRecords.h"
#include "SprintCheck.h"

// Every place in the game that the plug-in touches, by address-library ID.

// A game global that the plug-in reads.
struct GameGlobal
{
	std::uint64_t id;
	std::size_t   size;
};

// The call in the sprint-input handling whose answer the game acts on: it calls the
// plug-in's check instead. The game's own routine is not called from there again, so the
// change keeps no variable for it.
inline constexpr auto sprint_patch = Patch::call5({ REL::AddressId{ 129187 }, 0xC }, Patch::to<&sprint_toggle_check>());

// The global that holds the player object's pointer.
inline constexpr GameGlobal player_pointer{ 865059, sizeof(PlayerObject*) };

inline constexpr std::array changes{ sprint_patch };

// What the host is asked for at load: 16 bytes, the one stub in the one unit the host has
// always been asked for.
inline constexpr std::size_t trampoline_size = Patch::trampoline_size(changes);
static_assert(trampoline_size == 16);
