/*
 * Tests how a 5-byte call site is classified from its address, its bytes, the opcode expected, the
 * code segment and the plug-in's own stub. call_to encodes a call for a given site and target, so
 * each case can name the address it leads to and expect that address back. Other tests cover sites
 * outside the code, the choice of opcode and the text form of the bytes. The last one checks the
 * segment's range test at the end of the address space, where sums wrap.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "SFSE/CallSite.h"

namespace
{
	using SFSE::CallSiteBytes;
	using SFSE::CallSiteKind;

	constexpr REL::ModuleSegment code{ 0x140000000, 0x140001000, 0x1000 };
	constexpr std::uint64_t      own_stub = 0x150000000;

	// E8 and the displacement from the end of a site at a_site to a_target.
	CallSiteBytes call_to(std::uint64_t a_site, std::uint64_t a_target, std::uint8_t a_opcode = 0xE8)
	{
		// Truncation to 32 bits gives a backward call its two's complement form. From 0x140001800
		// to 0x140001100 the distance is -0x705, or 0xFFFFF8FB, stored lowest byte first as FB F8
		// FF FF.
		const auto displacement = static_cast<std::uint32_t>(a_target - (a_site + 5));
		return { a_opcode, static_cast<std::uint8_t>(displacement), static_cast<std::uint8_t>(displacement >> 8),
			static_cast<std::uint8_t>(displacement >> 16), static_cast<std::uint8_t>(displacement >> 24) };
	}

	// No bytes stand for a site that could not be read, a stub of 0 for one not made yet, and a
	// target of 0 is expected where there is no call.
	struct Case
	{
		const char*                  name;
		std::uint64_t                site;
		std::optional<CallSiteBytes> bytes;
		std::uint64_t                stub;
		CallSiteKind                 kind;
		std::uint64_t                target;
	};

	constexpr std::uint64_t site = 0x140001800;
	// 0x140001FFB: its five bytes end exactly with the segment, and one byte further on the site
	// no longer fits.
	constexpr std::uint64_t last_site = code.address + code.size - 5;

	TEST(CallSite, IsClassifiedByWhereItLiesWhatItHoldsAndWhereItLeads)
	{
		const std::array<Case, 12> cases{ {
			{ "the game's call", site, call_to(site, 0x140001100), own_stub, CallSiteKind::game_call, 0x140001100 },
			{ "a call backwards to the code's first byte", site, call_to(site, code.address), own_stub, CallSiteKind::game_call, code.address },
			{ "the last site that fits", last_site, call_to(last_site, 0x140001100), own_stub, CallSiteKind::game_call, 0x140001100 },
			{ "the plug-in's own stub", site, call_to(site, own_stub), own_stub, CallSiteKind::own_stub, own_stub },
			{ "elsewhere", site, call_to(site, 0x160000000), own_stub, CallSiteKind::foreign_call, 0x160000000 },
			{ "elsewhere, no stub made yet", site, call_to(site, own_stub), 0, CallSiteKind::foreign_call, own_stub },
			{ "to the first byte past the code", site, call_to(site, code.address + code.size), own_stub, CallSiteKind::foreign_call, code.address + code.size },
			{ "to just before the code", site, call_to(site, code.address - 1), own_stub, CallSiteKind::foreign_call, code.address - 1 },
			{ "another instruction", site, CallSiteBytes{ 0x90, 0x90, 0x90, 0x90, 0x90 }, own_stub, CallSiteKind::not_a_call, 0 },
			{ "a jump where a call belongs", site, call_to(site, 0x140001100, 0xE9), own_stub, CallSiteKind::not_a_call, 0 },
			{ "a call that runs past the code", last_site + 1, call_to(last_site + 1, 0x140001100), own_stub, CallSiteKind::not_a_call, 0 },
			{ "unreadable", site, std::nullopt, own_stub, CallSiteKind::not_a_call, 0 },
		} };
		for (const auto& c : cases) {
			// The stub lies outside the code, so it counts as the plug-in's own only because its
			// address is passed in; with 0 in its place, the same bytes are a foreign call.
			const auto found = SFSE::classify_call_site(c.site, c.bytes, SFSE::call_opcode, code, c.stub);
			EXPECT_EQ(found.kind, c.kind) << c.name;
			EXPECT_EQ(found.target, c.target) << c.name;
			// The bytes come back as they were given, even where they hold no call or could not be
			// read.
			EXPECT_EQ(found.bytes, c.bytes) << c.name;
		}
	}

	TEST(CallSite, OutsideTheCodeIsNoCallWhateverItHolds)
	{
		// A site one byte before the code has its other four bytes inside, and is still refused.
		for (const auto outside : { code.address - 5, code.address - 1, code.address + code.size, std::uint64_t{ 0 } }) {
			const auto found = SFSE::classify_call_site(outside, call_to(outside, 0x140001100), SFSE::call_opcode, code, own_stub);
			EXPECT_EQ(found.kind, CallSiteKind::not_a_call) << std::hex << outside;
		}
		// An empty segment holds no site, so the same good call is refused.
		EXPECT_EQ(SFSE::classify_call_site(site, call_to(site, 0x140001100), SFSE::call_opcode, REL::ModuleSegment{}, own_stub).kind, CallSiteKind::not_a_call);
	}

	TEST(CallSite, ExpectedOpcodeIsTheCallersChoice)
	{
		// With 0xE9 expected, the jump that was no call in the table above is accepted.
		const auto found = SFSE::classify_call_site(site, call_to(site, 0x140001100, 0xE9), 0xE9, code, own_stub);
		EXPECT_EQ(found.kind, CallSiteKind::game_call);
	}

	TEST(CallSite, TextIsUpperCaseHexPairsOrQuestionMarksWhereUnreadable)
	{
		EXPECT_EQ(SFSE::call_site_text(CallSiteBytes{ 0x90, 0x90, 0x90, 0x90, 0x90 }), "90 90 90 90 90");
		EXPECT_EQ(SFSE::call_site_text(CallSiteBytes{ 0xE8, 0x0A, 0x00, 0xFF, 0x7F }), "E8 0A 00 FF 7F");
		EXPECT_EQ(SFSE::call_site_text(std::nullopt), "?? ?? ?? ?? ??");
	}
}

namespace
{
	// A site from an address library for another game may lie anywhere, up to the last bytes
	// of the address space, and the check of the code segment is what keeps it from being read.
	TEST(ModuleSegment, HoldsNoRangeThatRunsPastTheEndOfTheAddressSpace)
	{
		constexpr std::uint64_t      top = std::numeric_limits<std::uint64_t>::max();
		// Its address plus its size is one more than the highest address and wraps to 0, so
		// comparing end addresses would refuse even the segment's own bytes.
		constexpr REL::ModuleSegment at_the_end{ top - 0xFFF, top - 0xFFF, 0x1000 };
		const struct
		{
			const char*        name;
			REL::ModuleSegment segment;
			std::uint64_t      address;
			std::uint64_t      size;
			bool               held;
		} cases[] = {
			{ "a site in the last bytes, its end wrapping to 3", code, top - 1, 5, false },
			{ "a site whose size wraps back into the segment", code, code.address + 8, top - 3, false },
			{ "the last byte, outside", code, top, 1, false },
			{ "a segment ending with the address space: its last 5 bytes", at_the_end, top - 4, 5, true },
			{ "a segment ending with the address space: 5 bytes from its last 4", at_the_end, top - 3, 5, false },
			{ "a segment ending with the address space: its last byte", at_the_end, top, 1, true },
			{ "a segment ending with the address space: all of it", at_the_end, at_the_end.address, at_the_end.size, true },
		};
		// In the second case the size equals -4 modulo 2^64, so the end wraps to the segment's
		// start plus 4. Both ends then lie inside the segment, though the range runs almost all
		// the way round the address space.
		for (const auto& c : cases) {
			EXPECT_EQ(c.segment.holds(c.address, c.size), c.held) << c.name;
		}
	}
}
