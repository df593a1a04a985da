// Arbitrary bytes as the game's code at a hook's site, moved by the patching layer into a
// copy: the first byte chooses the site's and two copies' addresses, the second how far
// the site lies past the function's start, the rest is the code. The mover either refuses,
// or plans a move whose copy at each address is refused for its reach alone, or decodes,
// by Zydis on its own, to the same instructions reaching the same addresses, ending in a
// jump back to the site plus the moved length, in the size the plan counted. Anything else
// (a crash, a sanitizer report, an input that takes more than a moment) is a finding.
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

	// A refusal names the place it refuses, which lies inside the code.
	void check(const Patch::Refused& a_refused, std::size_t a_site_offset)
	{
		if (a_refused.text.empty() || a_refused.offset < -static_cast<std::int64_t>(a_site_offset)) {
			std::abort();
		}
	}

	// The plan's copy at a_copy: refused for its reach alone, or the same instructions in
	// the size the plan counted.
	void check_copy(const Patch::MovePlan& a_plan, std::span<const std::uint8_t> a_moved_code, std::uint64_t a_site, std::uint64_t a_copy, std::size_t a_site_offset)
	{
		const auto result = a_plan.copy_at(a_copy);
		if (const auto* refused = std::get_if<Patch::Refused>(&result)) {
			if (refused->reason != Patch::MoveRefusal::unreachable) {
				std::abort();
			}
			check(*refused, a_site_offset);
			return;
		}
		const auto& moved = std::get<Patch::Moved>(result);
		if (moved.moved_length != a_plan.moved_length() || moved.moved_length < Patch::jump_length || moved.copy.size() != a_plan.copy_size() ||
			moved.copy.size() > Patch::max_copy_size() || !test::copy_difference(a_moved_code, a_site, moved, a_copy).empty()) {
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
	const auto  planned = Patch::plan_move({ { function, code }, function, place.site });
	if (const auto* refused = std::get_if<Patch::Refused>(&planned)) {
		check(*refused, site_offset);
		return 0;
	}
	const auto& plan = std::get<Patch::MovePlan>(planned);
	check_copy(plan, code.subspan(site_offset), place.site, place.copy, site_offset);
	check_copy(plan, code.subspan(site_offset), place.site, place.other_copy, site_offset);
	return 0;
}
