#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "../REL/ModuleSegment.h"

namespace SFSE
{
	// What a 5-byte relative call site in the game holds, so that a plug-in looks before it
	// writes: the writers overwrite whatever is there. Platform-neutral; LiveCallSite.h
	// reads the site in the running game.

	inline constexpr std::size_t  call_site_length = 5;
	inline constexpr std::uint8_t call_opcode = 0xE8;

	using CallSiteBytes = std::array<std::uint8_t, call_site_length>;

	enum class CallSiteKind
	{
		not_a_call,    // outside the game's code, unreadable, or another instruction: the game is not the one expected
		game_call,     // a call into the game's code: the game's own, to be patched
		own_stub,      // a call of the plug-in's own stub: patched before, written again alike
		foreign_call,  // a call anywhere else: most likely another plug-in's patch, to be left alone
	};

	struct CallSite
	{
		CallSiteKind                 kind{ CallSiteKind::not_a_call };
		std::optional<CallSiteBytes> bytes{};      // as found; none when they cannot be read
		std::uint64_t                target{ 0 };  // where the call leads; 0 when it is none
	};

	// Classifies the bytes found at a_site against the opcode expected there (E8 for a call),
	// the game's code and the plug-in's own stub for the destination it writes (0: none yet).
	[[nodiscard]] CallSite classify_call_site(std::uint64_t a_site, const std::optional<CallSiteBytes>& a_bytes, std::uint8_t a_opcode,
		const REL::ModuleSegment& a_code, std::uint64_t a_own_stub) noexcept;

	// The bytes as upper-case hex pairs separated by single spaces, "??" for each byte that
	// could not be read.
	[[nodiscard]] std::string call_site_text(const std::optional<CallSiteBytes>& a_bytes);
}
