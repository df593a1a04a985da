#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The stand-in game executable: its records laid out as the game lays them out, the
// sprint routine whose call the plug-in rewrites, and the global that holds the player.
// Written from the game's side, independently of the plug-in's own definitions.

namespace game
{
	struct InputEvent
	{
		std::byte other_fields[0x48]{};
		float     value{ 0.0f };
		float     held{ 0.0f };
		std::byte more_fields[0x10]{};
	};

	struct PlayerObject
	{
		std::byte    other_fields[0x1124]{};
		std::uint8_t state_flags{ 0 };
		std::byte    more_fields[0x1B]{};
	};

	inline constexpr std::uint8_t sprint_bit = 0x04;

	// The address-library IDs under which the game's two objects are known: in format 2 the
	// real game's, in format 5 the stand-in's own numbering (those of the real game are not
	// known).
	inline constexpr std::uint64_t sprint_routine_id = 129187;
	inline constexpr std::uint64_t player_pointer_id = 865059;
	inline constexpr std::uint64_t sprint_routine_id_5 = 101873;
	inline constexpr std::uint64_t player_pointer_id_5 = 402211;

	// Where in the sprint routine the patched call lies, and how long it is.
	inline constexpr std::size_t call_site_offset = 0xC;
	inline constexpr std::size_t call_length = 5;

	using CallBytes = std::array<std::uint8_t, call_length>;

	// The executable's base, and an address inside it as an offset from that base.
	[[nodiscard]] std::uintptr_t image_base() noexcept;
	[[nodiscard]] std::uint64_t  image_offset(const void* a_address) noexcept;
	[[nodiscard]] std::uint64_t  image_size() noexcept;

	[[nodiscard]] const std::uint8_t* call_site() noexcept;
	[[nodiscard]] CallBytes           call_site_bytes() noexcept;

	// Where a 5-byte relative call at a_site goes.
	[[nodiscard]] std::uintptr_t call_target(const std::uint8_t* a_site) noexcept;

	// How often the game's own check has run.
	[[nodiscard]] int own_check_calls() noexcept;

	// One frame of sprint handling: asks the sprint routine about the event and, on a
	// true answer, starts the player's sprint, as the game acts on its own check.
	bool sprint_frame(const InputEvent& a_event);

	[[nodiscard]] InputEvent make_event(float a_value, float a_held) noexcept;
}

extern "C"
{
	// The game's sprint routine, in assembly: at +0xC it calls game_sprint_check with
	// the event it was given and returns that call's answer.
	bool game_sprint_routine(const game::InputEvent* a_event);

	// The game's own check, which the plug-in's patch replaces.
	bool game_sprint_check(const game::InputEvent* a_event);

	// The game global that holds the player object, null while there is none.
	extern game::PlayerObject* game_player;

	// Game memory that nothing may touch: a routine-sized block of code bytes and a second
	// player global, where a wrongly resolved ID would lead the plug-in.
	extern std::uint8_t        game_decoy_routine[32];
	extern game::PlayerObject* game_decoy_player;
}
