#pragma once

#include <cstddef>
#include <cstdint>

// The two records of the game that the plug-in touches, as far as it touches them.

// One evaluation of the sprint control. Press: value > 0 with held == 0; release:
// value == 0 with held > 0.
struct InputEvent
{
	std::byte game_fields[0x48];
	float     value;
	float     held;
};

struct PlayerObject
{
	std::byte    game_fields[0x1124];
	std::uint8_t state_flags;
};

// The player's sprint state within state_flags. The plug-in only ever clears it.
inline constexpr std::uint8_t sprint_bit = 0x04;

static_assert(offsetof(InputEvent, value) == 0x48 && sizeof(InputEvent::value) == 4);
static_assert(offsetof(InputEvent, held) == 0x4C && sizeof(InputEvent::held) == 4);
static_assert(offsetof(PlayerObject, state_flags) == 0x1124 && sizeof(PlayerObject::state_flags) == 1);
