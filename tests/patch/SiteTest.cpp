#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Patch/Site.h"

namespace
{
	using Patch::SiteState;
	using bytes_t = std::vector<std::uint8_t>;

	constexpr REL::ModuleSegment image{ 0x140000000, 0x140000000, 0x20000 };
	constexpr REL::ModuleSegment code{ 0x140000000, 0x140001000, 0x10000 };
	constexpr std::uint64_t      site = 0x140001800;
	constexpr std::uint64_t      in_code = 0x140002000;
	constexpr std::uint64_t      in_data = 0x140018000;
	constexpr std::uint64_t      elsewhere = 0x7FFC12345670;
	constexpr std::uint64_t      near_elsewhere = 0x1A0000000;  // within a displacement's reach of the site
	constexpr std::uint64_t      own = 0x150000000;
	constexpr std::uint64_t      top = std::numeric_limits<std::uint64_t>::max();

	bytes_t little_endian(std::uint64_t a_value, std::size_t a_count)
	{
		bytes_t bytes;
		for (std::size_t i = 0; i < a_count; ++i) {
			bytes.push_back(static_cast<std::uint8_t>(a_value >> (8 * i)));
		}
		return bytes;
	}

	// An instruction of a_lead bytes and a 32-bit displacement, at a_site, to a_target.
	bytes_t relative(bytes_t a_lead, std::uint64_t a_site, std::uint64_t a_target)
	{
		const auto end = a_site + a_lead.size() + 4;
		const auto displacement = little_endian(a_target - end, 4);
		a_lead.insert(a_lead.end(), displacement.begin(), displacement.end());
		return a_lead;
	}

	struct Case
	{
		const char*   name;
		std::uint64_t site;
		bytes_t       bytes;
		SiteState     state;
		std::uint64_t target;
	};

	void expect(const Case& a_case, const Patch::Found& a_found)
	{
		SCOPED_TRACE(a_case.name);
		EXPECT_EQ(a_found.state, a_case.state);
		EXPECT_EQ(a_found.target, a_case.target);
	}

	TEST(Site, Branch5IsToldApartByOpcodePlaceAndTarget)
	{
		for (const std::uint8_t opcode : { Patch::call_opcode, Patch::jump_opcode }) {
			const std::uint8_t      other = opcode == Patch::call_opcode ? Patch::jump_opcode : Patch::call_opcode;
			const std::vector<Case> cases{
				{ "into the game's code", site, relative({ opcode }, site, in_code), SiteState::game, in_code },
				{ "to the plug-in's stub", site, relative({ opcode }, site, own), SiteState::own, own },
				{ "anywhere else", site, relative({ opcode }, site, near_elsewhere), SiteState::foreign, near_elsewhere },
				{ "into the game's data", site, relative({ opcode }, site, in_data), SiteState::foreign, in_data },
				{ "the other opcode", site, relative({ other }, site, in_code), SiteState::unexpected, 0 },
				{ "unreadable", site, {}, SiteState::unexpected, 0 },
				{ "outside the game's code", in_data, relative({ opcode }, in_data, in_code), SiteState::unexpected, 0 },
				{ "running past the code's end", code.address + code.size - 4, relative({ opcode }, site, in_code), SiteState::unexpected, 0 },
				{ "running past the address space", top - 2, relative({ opcode }, site, in_code), SiteState::unexpected, 0 },
			};
			for (const auto& c : cases) {
				expect(c, Patch::classify_branch5(c.site, c.bytes, opcode, code, own));
			}
		}
		// Before the first write there is no stub: a call to 0 is no change of the plug-in's.
		EXPECT_EQ(Patch::classify_branch5(site, relative({ 0xE8 }, site, 0), 0xE8, code, 0).state, SiteState::foreign);
	}

	TEST(Site, Branch6IsToldApartByTheSlotItGoesThrough)
	{
		constexpr std::uint64_t slot_in_image = 0x140018000;
		constexpr std::uint64_t slot_elsewhere = 0x1A0000000;
		for (const std::uint8_t modrm : { Patch::indirect_call_modrm, Patch::indirect_jump_modrm }) {
			const std::uint8_t other = modrm == Patch::indirect_call_modrm ? Patch::indirect_jump_modrm : Patch::indirect_call_modrm;
			struct Branch6Case
			{
				Case                         at;
				std::optional<std::uint64_t> slot_value;
			};
			const std::vector<Branch6Case> cases{
				{ { "through a slot of the game's image", site, relative({ 0xFF, modrm }, site, slot_in_image), SiteState::game, elsewhere }, elsewhere },
				{ { "through the plug-in's slot", site, relative({ 0xFF, modrm }, site, own), SiteState::own, in_code }, in_code },
				{ { "through a slot elsewhere", site, relative({ 0xFF, modrm }, site, slot_elsewhere), SiteState::foreign, elsewhere }, elsewhere },
				{ { "through a slot that cannot be read", site, relative({ 0xFF, modrm }, site, slot_elsewhere), SiteState::unexpected, 0 }, std::nullopt },
				{ { "the other instruction", site, relative({ 0xFF, other }, site, slot_in_image), SiteState::unexpected, 0 }, elsewhere },
				{ { "a 5-byte call", site, relative({ 0xE8 }, site, in_code), SiteState::unexpected, 0 }, elsewhere },
				{ { "unreadable", site, {}, SiteState::unexpected, 0 }, elsewhere },
				{ { "outside the game's code", in_data, relative({ 0xFF, modrm }, in_data, slot_in_image), SiteState::unexpected, 0 }, elsewhere },
				{ { "running past the address space", top - 3, relative({ 0xFF, modrm }, site, slot_in_image), SiteState::unexpected, 0 }, elsewhere },
			};
			for (const auto& c : cases) {
				expect(c.at, Patch::classify_branch6(c.at.site, c.at.bytes, modrm, code, image, own, c.slot_value));
			}
		}
	}

	TEST(Site, PointerIsToldApartByWhereItLeads)
	{
		constexpr std::uint64_t  slot = 0x140018010;
		const REL::ModuleSegment dll{ 0x7FFC00000000, 0x7FFC00000000, 0x100000 };
		const std::array         game_targets{ code, dll };
		struct PointerCase
		{
			Case at;
			bool leads_to_code;
		};
		const std::vector<PointerCase> cases{
			{ { "into the game's code", slot, little_endian(in_code, 8), SiteState::game, in_code }, true },
			{ { "into the DLL an import names", slot, little_endian(0x7FFC00001230, 8), SiteState::game, 0x7FFC00001230 }, true },
			{ { "to the plug-in's function", slot, little_endian(own, 8), SiteState::own, own }, true },
			{ { "to other code", slot, little_endian(elsewhere, 8), SiteState::foreign, elsewhere }, true },
			{ { "to no code", slot, little_endian(in_data, 8), SiteState::unexpected, in_data }, false },
			{ { "null", slot, little_endian(0, 8), SiteState::unexpected, 0 }, false },
			{ { "unreadable", slot, {}, SiteState::unexpected, 0 }, true },
			{ { "not aligned", slot + 4, little_endian(in_code, 8), SiteState::unexpected, 0 }, true },
			{ { "outside the holder", 0x150000000, little_endian(in_code, 8), SiteState::unexpected, 0 }, true },
			{ { "running past the holder's end", image.address + image.size - 4, little_endian(in_code, 8), SiteState::unexpected, 0 }, true },
			{ { "running past the address space", top - 7, little_endian(in_code, 8), SiteState::unexpected, 0 }, true },
		};
		for (const auto& c : cases) {
			expect(c.at, Patch::classify_pointer(c.at.site, c.at.bytes, image, game_targets, own, c.leads_to_code));
		}
	}

	// An import entry is taken where the import directory puts it: LLD aligns them to 4 bytes.
	TEST(Site, ImportEntryIsTakenAtAnyAlignment)
	{
		constexpr std::uint64_t entry = 0x140018014;
		EXPECT_EQ(Patch::classify_pointer(entry, little_endian(in_code, 8), image, std::array{ code }, own, true, Patch::import_entry_alignment).state,
			SiteState::game);
	}

	// In a test program the plug-in's function lies in the game's code: found there, it is
	// still the plug-in's.
	TEST(Site, PointerToThePluginsFunctionInTheGamesCodeIsThePluginsChange)
	{
		EXPECT_EQ(Patch::classify_pointer(0x140018010, little_endian(in_code, 8), image, std::array{ code }, in_code, true).state, SiteState::own);
	}

	TEST(Site, BytePatchIsToldApartByTheBytesFound)
	{
		constexpr Patch::Pattern expected{ "74 ?? 48" };
		constexpr Patch::Bytes   written{ "90 90 48" };
		const std::vector<Case>  cases{
            { "the expected bytes", site, { 0x74, 0x05, 0x48 }, SiteState::game, 0 },
            { "the bytes written", site, { 0x90, 0x90, 0x48 }, SiteState::own, 0 },
            { "other bytes", site, { 0x75, 0x05, 0x48 }, SiteState::unexpected, 0 },
            { "unreadable", site, {}, SiteState::unexpected, 0 },
            { "outside the game's code", in_data, { 0x74, 0x05, 0x48 }, SiteState::unexpected, 0 },
            { "running past the address space", top - 1, { 0x74, 0x05, 0x48 }, SiteState::unexpected, 0 },
		};
		for (const auto& c : cases) {
			expect(c, Patch::classify_bytes(c.site, c.bytes, expected, written.view(), code));
		}

		// A detour needs room for its five bytes.
		constexpr Patch::Pattern long_expected{ "74 05 48 8B 05 ?? ?? ?? ??" };
		constexpr Patch::Bytes   long_written{ "90 90 48 8B 05 00 00 00 00" };
		const auto               detour = [](std::uint8_t a_opcode, std::uint64_t a_target) {
            auto bytes = relative({ a_opcode }, site, a_target);
            bytes.resize(9, 0x90);
            return bytes;
		};
		const std::vector<Case> detours{
			{ "a jump out of the game's code", site, detour(0xE9, near_elsewhere), SiteState::foreign, near_elsewhere },
			{ "a call out of the game's code", site, detour(0xE8, near_elsewhere), SiteState::foreign, near_elsewhere },
			{ "a jump within the game's code", site, detour(0xE9, in_code), SiteState::unexpected, 0 },
		};
		for (const auto& c : detours) {
			expect(c, Patch::classify_bytes(c.site, c.bytes, long_expected, long_written.view(), code));
		}
	}

	TEST(Site, BytesTextShowsEachByteOrMarksThemUnread)
	{
		EXPECT_EQ(Patch::bytes_text(bytes_t{ 0xE8, 0x0A, 0xFF }, 3), "E8 0A FF");
		EXPECT_EQ(Patch::bytes_text({}, 6), "?? ?? ?? ?? ?? ??");
	}
}
