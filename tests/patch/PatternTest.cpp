#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "Patch/Pattern.h"

namespace
{
	using Patch::detail::pattern_error;

	// The checker that the consteval constructor runs: a text it faults does not build.
	static_assert(pattern_error("48 8B 05 ?? ?? ?? ?? E8").empty());
	static_assert(pattern_error("  48  8b ? e8 ").empty(), "spaces around, lower case and a single ? are taken");
	static_assert(pattern_error("") == "no byte that is not a wildcard");
	static_assert(pattern_error("?? ??") == "no byte that is not a wildcard");
	static_assert(pattern_error("4") == "a byte is not two hex digits");
	static_assert(pattern_error("48 8G") == "a byte is not two hex digits");
	static_assert(pattern_error("488B") == "a byte is not two hex digits");
	static_assert(pattern_error("48 ???") == "a byte is not two hex digits");
	static_assert(pattern_error("90 ??", false) == "these bytes take no wildcard");
	static_assert(pattern_error("90 90", false).empty());

	constexpr std::string_view sixty_four_bytes =
		"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
		"20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F";
	static_assert(pattern_error(sixty_four_bytes).empty());
	static_assert(pattern_error("90 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F "
								"20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E 3F") ==
				  "longer than 64 bytes");

	constexpr Patch::Pattern load_then_call{ "48 8B 05 ?? ?? ?? ?? E8" };
	static_assert(load_then_call.size() == 8);
	static_assert(!load_then_call.fixed(3) && load_then_call.fixed(7));

	TEST(Pattern, AnchorsOnItsRarestFixedByte)
	{
		const auto& frequency = Patch::detail::code_byte_frequency;
		for (const auto* pattern : { &load_then_call }) {
			const auto anchor = pattern->anchor();
			ASSERT_TRUE(pattern->fixed(anchor));
			for (std::size_t i = 0; i < pattern->size(); ++i) {
				if (pattern->fixed(i)) {
					EXPECT_LE(frequency[pattern->byte(anchor)], frequency[pattern->byte(i)]) << i;
				}
			}
		}
		// 00 and 48 are among the commonest bytes of code; A7 among the rarest.
		constexpr Patch::Pattern rare_in_the_middle{ "00 48 A7 ?? 00" };
		EXPECT_EQ(rare_in_the_middle.anchor(), 2U);
	}

	TEST(Pattern, WritesItsTextInOneForm)
	{
		constexpr Patch::Pattern pattern{ " 48 8b ? e8" };
		EXPECT_EQ(pattern.text(), "48 8B ?? E8");
	}

	// Every start at which the pattern matches, one by one.
	std::vector<std::size_t> naive_matches(const Patch::Pattern& a_pattern, const std::vector<std::uint8_t>& a_code)
	{
		std::vector<std::size_t> starts;
		for (std::size_t start = 0; start + a_pattern.size() <= a_code.size(); ++start) {
			if (a_pattern.matches(std::span{ a_code }.subspan(start))) {
				starts.push_back(start);
			}
		}
		return starts;
	}

	struct ScanCase
	{
		const char*               name;
		std::vector<std::uint8_t> code;
		std::size_t               count;
		std::size_t               first;
	};

	TEST(Pattern, ScanCountsEveryMatchAndFindsTheFirst)
	{
		constexpr Patch::Pattern    pattern{ "E8 ?? A7" };
		const std::vector<ScanCase> cases{
			{ "empty code", {}, 0, 0 },
			{ "code shorter than the pattern", { 0xE8, 0x00 }, 0, 0 },
			{ "the anchor byte alone", { 0x90, 0xA7, 0x90, 0xA7 }, 0, 0 },
			{ "anchor without room before it", { 0xA7, 0xE8, 0x00 }, 0, 0 },
			{ "the whole code", { 0xE8, 0x11, 0xA7 }, 1, 0 },
			{ "at the very end", { 0x90, 0x90, 0xE8, 0x11, 0xA7 }, 1, 2 },
			{ "cut off at the end", { 0x90, 0x90, 0xE8, 0x11 }, 0, 0 },
			{ "twice", { 0xE8, 0x00, 0xA7, 0x90, 0xE8, 0xFF, 0xA7 }, 2, 0 },
			{ "overlapping", { 0xE8, 0xE8, 0xA7, 0xA7 }, 2, 0 },
			{ "a wrong fixed byte", { 0xE9, 0x00, 0xA7 }, 0, 0 },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			const auto matches = Patch::scan(pattern, c.code);
			EXPECT_EQ(matches.count, c.count);
			EXPECT_EQ(matches.first, c.first);
		}
	}

	// Random code with many near misses, against a compare at every start.
	TEST(Pattern, ScanAgreesWithACompareAtEveryStart)
	{
		std::mt19937                          random{ 24 };
		std::uniform_int_distribution<>       byte{ 0, 3 };
		constexpr std::array<std::uint8_t, 4> alphabet{ 0x48, 0x8B, 0x05, 0xE8 };
		std::vector<std::uint8_t>             code(1 << 16);
		for (auto& b : code) {
			b = alphabet[static_cast<std::size_t>(byte(random))];
		}
		constexpr std::array patterns{ Patch::Pattern{ "48 8B 05" }, Patch::Pattern{ "48 ?? 05 ?? E8" }, Patch::Pattern{ "?? E8" },
			Patch::Pattern{ "E8 E8 E8 E8 E8 E8" }, Patch::Pattern{ "05 ?? ?? ?? ?? 48" } };
		for (const auto& pattern : patterns) {
			SCOPED_TRACE(pattern.text());
			const auto expected = naive_matches(pattern, code);
			const auto matches = Patch::scan(pattern, code);
			ASSERT_FALSE(expected.empty());
			EXPECT_EQ(matches.count, expected.size());
			EXPECT_EQ(matches.first, expected.front());
		}
	}

	TEST(Pattern, FollowLeadsFromTheInstructionsEndByItsOperand)
	{
		static_assert(Patch::follow(0x140001000, Patch::branch_target, 0x10) == 0x140001015);
		static_assert(Patch::follow(0x140001000, Patch::branch_target, -5) == 0x140001000, "a call of itself");
		static_assert(Patch::follow(0x140001000, Patch::rip_relative_load, -0x1007) == 0x140000000);
		static_assert(Patch::follow(0x140001000, Patch::Follow{ 2, 10 }, 0x7FFFFFFF) == 0x140001000 + 10 + 0x7FFFFFFF);
	}

	// A place's Follow is the plug-in's own text: an operand at or past the instruction's end
	// must not wrap into it.
	TEST(Pattern, FollowHoldsItsOperandOnlyWithinTheInstruction)
	{
		constexpr auto most = std::numeric_limits<std::size_t>::max();
		const struct
		{
			Patch::Follow follow;
			bool          holds;
		} cases[]{
			{ Patch::branch_target, true },
			{ Patch::rip_relative_load, true },
			{ { 4, 8 }, true },
			{ { 5, 8 }, false },
			{ { 0, 3 }, false },
			{ { most - 1, 8 }, false },
			{ { most - 3, most }, false },
			{ { most - 4, most }, true },
		};
		for (const auto& c : cases) {
			EXPECT_EQ(c.follow.holds_operand(), c.holds) << c.follow.operand << ", " << c.follow.end;
		}
	}

	TEST(Bytes, HoldTheirTextsBytes)
	{
		constexpr Patch::Bytes nops{ "90 90 0f 1F" };
		EXPECT_EQ(std::vector<std::uint8_t>(nops.view().begin(), nops.view().end()), (std::vector<std::uint8_t>{ 0x90, 0x90, 0x0F, 0x1F }));
	}
}
