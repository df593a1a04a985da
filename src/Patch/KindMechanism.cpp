// What the kinds of change share: the site's texts, the plan of the trampoline, and what
// most kinds read, write and undo alike.
#include "KindMechanism.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "MemoryWrite.h"
#include "PlaceResolution.h"
#include "Refusal.h"
#include "SiteRead.h"

namespace Patch
{
	std::string Inspected::offset() const
	{
		return offset_text(site, module_base);
	}

	std::string Inspected::where() const
	{
		// offset_text writes the minus itself below the base, so only the plus is added here: 0x10
		// bytes below the base reads as module-0x10.
		return fmt::format("{}{}{}", module, site >= module_base ? "+" : "", offset());
	}

	std::string Inspected::described() const
	{
		return fmt::format("{} {}at {}", kind->name(), what.empty() ? "" : what + " ", where());
	}

	// The arena's next free address is fixed here, so the planned addresses hold only while
	// nothing else takes from the arena before the writes.
	StubPlan::StubPlan(const SFSE::Trampoline& a_trampoline) noexcept :
		_trampoline(a_trampoline),
		_next(reinterpret_cast<std::uint64_t>(a_trampoline.arena_start()) + a_trampoline.arena_used())
	{}

	// New stubs lie end to end with no padding: sizes 14 and 8 give _next and _next + 14, and
	// space() is then 22. A stub found in either lookup adds nothing to the space.
	std::uint64_t StubPlan::take(std::size_t a_size, std::optional<Shared> a_shared)
	{
		if (a_shared) {
			if (const auto made = (_trampoline.*a_shared->map)(a_shared->function); made != 0) {
				return made;
			}
			// The trampoline's map cannot know a stub that is only planned, so those of this set
			// are searched here. Map and function must both match: one function asked for through
			// two maps gets two stubs.
			const auto taken = std::ranges::find(_taken, *a_shared, &std::pair<Shared, std::uint64_t>::first);
			if (taken != _taken.end()) {
				return taken->second;
			}
		}
		const auto stub = _next + _space;
		_space += a_size;
		if (a_shared) {
			_taken.emplace_back(*a_shared, stub);
		}
		return stub;
	}

	std::string KindMechanism::unexpected(const Inspected& a_site) const
	{
		return fmt::format("Unexpected code at the patch site, offset {}: {}{}", a_site.offset(), bytes_text(a_site.bytes, a_site.length), incompatible);
	}

	std::uint64_t KindMechanism::stub(const Inspected&, StubPlan&) const
	{
		return 0;
	}

	void KindMechanism::refuse_out_of_reach(const Inspected& a_site, support::SourceLocation a_where) const
	{
		// A branch counts its displacement from its own end, hence site plus length. With no stub
		// there is nothing to reach.
		if (a_site.stub != 0 && !SFSE::Trampoline::reaches(a_site.site + a_site.length, a_site.stub)) {
			refuse(a_where, "displacement is out of range");
		}
	}

	std::uint64_t KindMechanism::original(const Inspected& a_site) const
	{
		return a_site.found.target;
	}

	void KindMechanism::write_again(const Inspected&, SFSE::Trampoline&) const {}

	std::string KindMechanism::made(const Inspected& a_site) const
	{
		return fmt::format("The {} now leads to {}", a_site.described(), module_at(a_site.function));
	}

	std::uint32_t KindMechanism::restore(const Installed::Record& a_record) const
	{
		return write_code(a_record.site, a_record.original);
	}

	// A 5-byte call or jump, as another module writes over a site.
	std::uint64_t KindMechanism::leads_to(std::uint64_t a_site) const
	{
		const auto bytes = read_bytes(a_site, branch5_length);
		if (bytes.empty() || (bytes[0] != call_opcode && bytes[0] != jump_opcode)) {
			return 0;
		}
		// The displacement is signed and counts from the instruction's end: a call at 0x1000 with
		// displacement 0x10 leads to 0x1015.
		std::int32_t displacement = 0;
		std::memcpy(&displacement, bytes.data() + branch_target.operand, sizeof(displacement));
		return follow(a_site, branch_target, displacement);
	}

	void KindMechanism::read_in_game(Inspected& a_site, const Game& a_game, const REL::ModuleSegment& a_range, std::size_t a_length, support::SourceLocation a_where)
	{
		a_site.module_base = a_game.module.base();
		a_site.module = module_at(a_game.module.base());
		// resolve throws for a place it refuses, so length and bytes are filled only for a site
		// that was found.
		a_site.site = resolve(a_site.change->place, a_game, a_where);
		a_site.length = a_length;
		a_site.bytes = read_bytes_in(a_range, a_site.site, a_length);
	}

	std::string KindMechanism::already(const Inspected& a_site, std::string_view a_subject, std::string_view a_verb)
	{
		const auto target = a_site.found.target;
		return fmt::format("The {} already {} 0x{:X} ({}), most likely another plug-in's patch; it is left as it is", a_subject, a_verb, target, module_at(target));
	}
}
