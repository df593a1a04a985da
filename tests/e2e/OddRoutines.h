#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stand-in game code for the patch-site check (OddRoutines.S), and the plug-in's words for
// what it finds there.

extern "C"
{
	// Game code whose +0xC holds "mov eax, 1" (B8 01 00 00 00) instead of a call.
	bool game_routine_without_call();

	// Bytes in the game's data that look like the routine: E8 10 00 00 00 at +0xC.
	extern std::uint8_t game_routine_in_data[32];

	// Another plug-in's stub in an executable section of the game's image that is not its
	// code; it jumps on to game_sprint_check.
	void other_plugin_stub();
}

namespace odd
{
	inline constexpr std::string_view without_call_bytes = "B8 01 00 00 00";
	// What the report shows for a site outside the game's code, which is not read.
	inline constexpr std::string_view unread_bytes = "?? ?? ?? ?? ??";

	[[nodiscard]] std::string unexpected_code(std::uint64_t a_site_offset, std::string_view a_bytes);
	[[nodiscard]] std::string unexpected_player_pointer(std::uint64_t a_offset);
	[[nodiscard]] std::string foreign_call(std::uint64_t a_site_offset, std::uint64_t a_target, std::string_view a_module);
}
