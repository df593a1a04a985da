// The classification of change sites, platform-neutral; each kind reads the running
// process in its own file (Kinds.cpp lists them).
#include "Patch/Site.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "SFSE/CallSite.h"

namespace Patch
{
	namespace
	{
		// The bytes are copied because the operand need not be aligned: in the 6-byte form it
		// starts at byte 2. Nothing is checked here, so callers first make sure that four bytes
		// follow a_offset.
		std::int32_t displacement_at(std::span<const std::uint8_t> a_bytes, std::size_t a_offset) noexcept
		{
			std::int32_t displacement = 0;
			std::memcpy(&displacement, a_bytes.data() + a_offset, sizeof(displacement));
			return displacement;
		}

		bool any_holds(std::span<const REL::ModuleSegment> a_ranges, std::uint64_t a_address) noexcept
		{
			return std::any_of(a_ranges.begin(), a_ranges.end(), [&](const REL::ModuleSegment& a_range) { return a_range.holds(a_address); });
		}

		// Another module's detour at the start of a site: a 5-byte call or jump out of the game's code.
		std::optional<std::uint64_t> detour_target(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, const REL::ModuleSegment& a_code) noexcept
		{
			// The length is tested first, since an empty or short span has no opcode or whole
			// operand to read.
			if (a_bytes.size() < branch5_length || (a_bytes[0] != call_opcode && a_bytes[0] != jump_opcode)) {
				return std::nullopt;
			}
			const auto target = follow(a_site, branch_target, displacement_at(a_bytes, branch_target.operand));
			// A branch that stays inside the game's code is no detour, so it is dropped here.
			return a_code.holds(target) ? std::nullopt : std::optional{ target };
		}

		constexpr SiteState state_of(SFSE::CallSiteKind a_kind) noexcept
		{
			// Without a default case, not_a_call and any value outside the enumeration both end at
			// unexpected.
			switch (a_kind) {
			case SFSE::CallSiteKind::game_call:
				return SiteState::game;
			case SFSE::CallSiteKind::own_stub:
				return SiteState::own;
			case SFSE::CallSiteKind::foreign_call:
				return SiteState::foreign;
			case SFSE::CallSiteKind::not_a_call:
				break;
			}
			return SiteState::unexpected;
		}
	}

	// The call site's classifier decides, so that a 5-byte change sees a site exactly as the
	// plug-in's own check always has.
	Found classify_branch5(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_opcode, const REL::ModuleSegment& a_code,
		std::uint64_t a_own_stub) noexcept
	{
		// Stays empty for any length but the exact one, so the classifier is never handed a partly
		// filled array.
		std::optional<SFSE::CallSiteBytes> bytes;
		if (a_bytes.size() == branch5_length) {
			bytes.emplace();
			std::copy(a_bytes.begin(), a_bytes.end(), bytes->begin());
		}
		const auto found = SFSE::classify_call_site(a_site, bytes, a_opcode, a_code, a_own_stub);
		return { state_of(found.kind), found.target };
	}

	std::optional<std::uint64_t> indirect_slot(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_modrm) noexcept
	{
		if (a_bytes.size() != branch6_length || a_bytes[0] != indirect_opcode || a_bytes[1] != a_modrm) {
			return std::nullopt;
		}
		// The displacement is signed and counts from the instruction's end. Widening it with its
		// sign first lets the unsigned sum wrap downwards: site 0x1000 with displacement -0x10
		// gives 0x1000 + 6 - 0x10 = 0xFF6.
		return a_site + branch6_length + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement_at(a_bytes, 2)));
	}

	Found classify_branch6(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, std::uint8_t a_modrm, const REL::ModuleSegment& a_code,
		const REL::ModuleSegment& a_image, std::uint64_t a_own_slot, std::optional<std::uint64_t> a_slot_value) noexcept
	{
		const auto slot = indirect_slot(a_site, a_bytes, a_modrm);
		if (!a_code.holds(a_site, branch6_length) || !slot || !a_slot_value) {
			return {};
		}
		// Tested before the image, so the caller's own slot counts as own wherever it lies; 0
		// stands for no slot.
		if (a_own_slot != 0 && *slot == a_own_slot) {
			return { SiteState::own, *a_slot_value };
		}
		// Where the slot lies decides, not where its pointer leads: a slot wholly inside the image
		// is the game's even if its value points elsewhere.
		return { a_image.holds(*slot, pointer_length) ? SiteState::game : SiteState::foreign, *a_slot_value };
	}

	std::uint64_t pointer_value(std::span<const std::uint8_t> a_bytes) noexcept
	{
		std::uint64_t value = 0;
		// Fewer than eight bytes leave the high ones zero: 34 12 reads as 0x1234.
		std::memcpy(&value, a_bytes.data(), std::min(a_bytes.size(), sizeof(value)));
		return value;
	}

	Found classify_pointer(std::uint64_t a_slot, std::span<const std::uint8_t> a_bytes, const REL::ModuleSegment& a_holder,
		std::span<const REL::ModuleSegment> a_game_targets, std::uint64_t a_own, bool a_leads_to_code, std::uint64_t a_alignment) noexcept
	{
		// a_alignment must not be 0, as it is a divisor. The exact length matters too:
		// pointer_value would take a short read for a small address.
		if (!a_holder.holds(a_slot, pointer_length) || a_slot % a_alignment != 0 || a_bytes.size() != pointer_length) {
			return {};
		}
		const auto value = pointer_value(a_bytes);
		// Goes before the game's ranges, so a pointer already replaced is own even when its
		// function lies in one of them.
		if (a_own != 0 && value == a_own) {
			return { SiteState::own, value };
		}
		if (any_holds(a_game_targets, value)) {
			return { SiteState::game, value };
		}
		// a_leads_to_code is the caller's finding and counts only for a value that is neither own
		// nor the game's.
		return { a_leads_to_code ? SiteState::foreign : SiteState::unexpected, value };
	}

	Found classify_bytes(std::uint64_t a_site, std::span<const std::uint8_t> a_bytes, const Pattern& a_expected, std::span<const std::uint8_t> a_replacement,
		const REL::ModuleSegment& a_code) noexcept
	{
		if (!a_code.holds(a_site, a_expected.size()) || a_bytes.size() < a_expected.size()) {
			return {};
		}
		// Only the pattern's length is compared, while the detour test below gets all the bytes: a
		// 3-byte pattern can still reveal a 5-byte jump if five were read.
		const auto site = a_bytes.first(a_expected.size());
		if (a_expected.matches(site)) {
			return { SiteState::game, 0 };
		}
		// With both ends given, a replacement of another length is simply unequal and nothing is
		// read past it.
		if (std::equal(site.begin(), site.end(), a_replacement.begin(), a_replacement.end())) {
			return { SiteState::own, 0 };
		}
		if (const auto target = detour_target(a_site, a_bytes, a_code)) {
			return { SiteState::foreign, *target };
		}
		return {};
	}

	std::string bytes_text(std::span<const std::uint8_t> a_bytes, std::size_t a_length)
	{
		std::string text;
		for (std::size_t i = 0; i < a_length; ++i) {
			text += i == 0 ? "" : " ";
			text += i < a_bytes.size() ? fmt::format("{:02X}", a_bytes[i]) : std::string{ "??" };
		}
		return text;
	}
}
