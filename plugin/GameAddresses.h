#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "GameRecords.h"
#include "SFSE/CallSite.h"
#include "SFSE/Trampoline.h"

// Every place in the game that the plug-in touches, by address-library ID.

// A 5-byte relative call inside a game routine, rewritten to call the plug-in.
struct CallPatch
{
	std::uint64_t  routine_id;
	std::uintptr_t call_offset;  // from the routine's start
	std::uint8_t   opcode;       // what the site holds, and what is written back
};

// A game global that the plug-in reads.
struct GameGlobal
{
	std::uint64_t id;
	std::size_t   size;
};

// The call in the sprint-input handling whose answer the game acts on.
inline constexpr CallPatch sprint_patch{ 129187, 0xC, SFSE::call_opcode };

// The global that holds the player object's pointer.
inline constexpr GameGlobal player_pointer{ 865059, sizeof(PlayerObject*) };

inline constexpr std::array call_patches{ sprint_patch };

// Each call patch takes one stub. Asked for in whole 16-byte units, as the host has always
// been asked: 16 bytes for the one stub.
inline constexpr std::size_t trampoline_unit = 16;
inline constexpr std::size_t trampoline_size =
	(call_patches.size() * SFSE::Trampoline::branch5_stub_size + trampoline_unit - 1) / trampoline_unit * trampoline_unit;
