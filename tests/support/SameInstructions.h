#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "Patch/Relocation.h"

namespace test
{
	// What the mover's tests and its fuzz target hold a copy to, decoded again by Zydis on
	// its own: the game's instructions at a_site, moved into a_moved for a_copy, decode to
	// the same instructions there (mnemonics, prefixes that change what they do, operands,
	// and relative targets and rip-relative operands as the absolute addresses they reach),
	// each at the offsets the map gives, and then to one jump back to the first
	// instruction not moved. The first difference, in words; empty when there is none.
	[[nodiscard]] std::string copy_difference(std::span<const std::uint8_t> a_game, std::uint64_t a_site, const Patch::Moved& a_moved, std::uint64_t a_copy);
}
