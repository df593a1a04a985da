#pragma once

#include <span>
#include <string_view>

#include "REL/Version.h"

// The stand-in's --game: a build's text, read strictly, and the game's real builds, which
// the stand-in plays unless a made-up build is meant.

namespace standin
{
	// "A.B.C" or "A.B.C.D" of decimal digits, each part within what the host packs (major and
	// minor up to 255, patch up to 4095) and the build within the version resource's 16 bits.
	// Throws std::invalid_argument naming the text and what is wrong with it.
	[[nodiscard]] REL::Version parse_game_build(std::wstring_view a_text);

	// The game's builds, oldest first; each one's build part is 0.
	[[nodiscard]] std::span<const REL::Version> real_game_builds() noexcept;

	// The real build whose text is the fewest typing slips away from the build's, the
	// closer in number of two as far.
	[[nodiscard]] REL::Version nearest_real_build(const REL::Version& a_build);
}
