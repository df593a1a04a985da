// Arbitrary bytes as the game's code at a hook's site, moved by the patching layer into a
// copy: the first byte chooses the site's and the copies' addresses, the second how far
// the site lies past the function's start, the rest is the code. The mover either refuses,
// or makes a copy that decodes, by Zydis on its own, to the same instructions reaching the
// same addresses, ending in a jump back to the site plus the moved length, in a size that
// does not depend on where the copy lies; only the reach of a copy may tell two copies
// apart. Anything else (a crash, a sanitizer report, an input that takes more than a
// moment) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "Patch/Relocation.h"
#include "SameInstructions.h"

namespace
{
	struct Places
	{
		std::uint64_t site;
		std::uint64_t copy;
		std::uint64_t other_copy;
	};

	constexpr Places places[] = {
		{ 0x140001000, 0x140401000, 0x13F000000 },           // the game's code, a copy on either side of it
		{ 0x7FF612340000, 0x7FF600000000, 0x7FF67FFF0000 },  // a module high up, copies at the edge of the reach
		{ 0x1000, 0x80000000, 0x10000 },                     // low: targets below address 0 wrap round
		{ 0x7FFFFFFE0000, 0x7FFF80000000, 0x7FFFFFFF0000 },  // the top of the user's address space
		{ 0x140001000, 0x7FF600000000, 0x140401000 },        // a copy far beyond the reach of the game's code
	};
	constexpr std::size_t header_size = 2;
	constexpr std::size_t max_site_offset = 16;

	// A refusal that the copy's reach, or what is checked after it, gives.
	bool after_reach(const Patch::Refused& a_refused) noexcept
	{
		return a_refused.reason == Patch::MoveRefusal::unreachable || a_refused.reason == Patch::MoveRefusal::branch_into_moved;
	}

	// A copy is checked against the code; a refusal named in words and at an offset.
	void check(std::span<const std::uint8_t> a_code, std::size_t a_site_offset, std::uint64_t a_site, std::uint64_t a_copy,
		const std::variant<Patch::Moved, Patch::Refused>& a_result)
	{
		if (const auto* refused = std::get_if<Patch::Refused>(&a_result)) {
			if (refused->text.empty() || refused->offset < -static_cast<std::int64_t>(a_site_offset)) {
				std::abort();
			}
			return;
		}
		const auto& moved = std::get<Patch::Moved>(a_result);
		if (moved.moved_length < Patch::jump_length || moved.copy.size() > Patch::max_copy_size() ||
			!test::copy_difference(a_code.subspan(a_site_offset), a_site, moved, a_copy).empty()) {
			std::abort();
		}
	}

	// Two copies of the same code, at two places: of one size; or both refused alike, but
	// where a copy's reach (and so what is checked after it) tells them apart.
	void compare(const std::variant<Patch::Moved, Patch::Refused>& a_one, const std::variant<Patch::Moved, Patch::Refused>& a_other)
	{
		const auto* one = std::get_if<Patch::Moved>(&a_one);
		const auto* other = std::get_if<Patch::Moved>(&a_other);
		if (one && other) {
			if (one->copy.size() != other->copy.size() || one->moved_length != other->moved_length) {
				std::abort();
			}
			return;
		}
		if (one || other) {
			if (std::get<Patch::Refused>(one ? a_other : a_one).reason != Patch::MoveRefusal::unreachable) {
				std::abort();
			}
			return;
		}
		const auto& refused_one = std::get<Patch::Refused>(a_one);
		const auto& refused_other = std::get<Patch::Refused>(a_other);
		if (refused_one.reason == Patch::MoveRefusal::unreachable || refused_other.reason == Patch::MoveRefusal::unreachable) {
			if (!after_reach(refused_one) || !after_reach(refused_other)) {
				std::abort();
			}
			return;
		}
		if (refused_one.reason != refused_other.reason || refused_one.offset != refused_other.offset) {
			std::abort();
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	if (a_size < header_size) {
		return 0;
	}
	const auto& place = places[a_data[0] % std::size(places)];
	const auto  code = std::span{ a_data, a_size }.subspan(header_size);
	const auto  site_offset = std::min<std::size_t>(a_data[1] % max_site_offset, code.size());
	const auto  function = place.site - site_offset;
	const auto  one = Patch::move_instructions({ { function, code }, function, place.site, place.copy });
	const auto  other = Patch::move_instructions({ { function, code }, function, place.site, place.other_copy });
	check(code, site_offset, place.site, place.copy, one);
	check(code, site_offset, place.site, place.other_copy, other);
	compare(one, other);
	return 0;
}
