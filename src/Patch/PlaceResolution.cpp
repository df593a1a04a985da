/*
 * Turns a change's place into one address in the running game. A starting address comes from an
 * ID, a fixed address or a pattern scan; an optional step follows an instruction's operand from
 * there, and the offset is added last. A failed step throws, so no partly resolved address comes
 * back.
 */
#include "PlaceResolution.h"

#include <cstring>
#include <span>

#include "Refusal.h"
#include "SiteRead.h"

namespace Patch
{
	namespace
	{
		std::uint64_t pattern_match(const Pattern& a_pattern, const Game& a_game, support::SourceLocation a_where)
		{
			const std::span<const std::uint8_t> code{ reinterpret_cast<const std::uint8_t*>(a_game.code.address), a_game.code.size };
			const auto                          matches = scan(a_pattern, code);
			// Two matches are refused like none, since taking the first could patch the wrong
			// code.
			if (matches.count != 1) {
				refuse(a_where, "The pattern {} matches {} places in the game's code, not exactly one{}", a_pattern.text(), matches.count, incompatible);
			}
			return a_game.code.address + matches.first;
		}

		std::uint64_t followed(std::uint64_t a_address, const Follow& a_follow, const Game& a_game, support::SourceLocation a_where)
		{
			// Checked before the read: an operand outside the a_follow.end bytes would make the
			// memcpy below run past the buffer.
			if (!a_follow.holds_operand()) {
				refuse(a_where, "The instruction to follow at offset {} is given as {} bytes long with its 32-bit operand at byte {}, which does not fit in it: the plug-in's Patch::Follow is wrong",
					offset_text(a_address, a_game.module.base()), a_follow.end, a_follow.operand);
			}
			const auto bytes = read_bytes_in(a_game.code, a_address, a_follow.end);
			if (bytes.empty()) {
				refuse(a_where, "The instruction to follow at offset {} is not in the game's code{}", offset_text(a_address, a_game.module.base()), incompatible);
			}
			std::int32_t operand = 0;
			std::memcpy(&operand, bytes.data() + a_follow.operand, sizeof(operand));
			return follow(a_address, a_follow, operand);
		}

		// An ID is looked up at the plug-in's place, so that a plug-in without an address
		// library is told where it used one.
		std::uint64_t source_address(const Place& a_place, const Game& a_game, support::SourceLocation a_where)
		{
			if (const auto* id = a_place.id()) {
				return id->address(a_where);
			}
			if (const auto* address = a_place.address()) {
				return address->value;
			}
			return pattern_match(*a_place.pattern(), a_game, a_where);
		}
	}

	std::uint64_t resolve(const Place& a_place, const Game& a_game, support::SourceLocation a_where)
	{
		auto address = source_address(a_place, a_game, a_where);
		if (const auto* follow = a_place.follow()) {
			address = followed(address, *follow, a_game, a_where);
		}
		// A negative offset works through unsigned wrap-around: -8 becomes 2^64 - 8, and adding
		// that subtracts 8.
		return address + static_cast<std::uint64_t>(a_place.offset());
	}
}
