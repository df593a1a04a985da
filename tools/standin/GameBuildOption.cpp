/*
 * Reads the text of --game into a version and finds the real build that lies closest to a given
 * one. parse_game_build cuts the text at the dots and hands each piece to parse_part; both report
 * bad text by throwing std::invalid_argument with the whole text quoted. nearest_real_build
 * measures a build against the table of real ones, first by typing slips and then by distance in
 * number. Nothing here keeps state between calls.
 */
#include "GameBuildOption.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "SFSE/LoadingRules.h"
#include "support/EscapedText.h"
#include "support/Text.h"

namespace standin
{
	namespace
	{
		constexpr wchar_t part_separator = L'.';

		struct Part
		{
			const char*   name;
			std::uint16_t most;
		};

		// What the host's packed word holds of each part; the build is the version resource's.
		constexpr std::array parts{
			Part{ "major", 0xFF },
			Part{ "minor", 0xFF },
			Part{ "patch", 0xFFF },
			Part{ "build", std::numeric_limits<std::uint16_t>::max() },
		};
		// The fourth part may be left out and then stays 0.
		constexpr std::size_t least_parts = 3;

		// The order counts in a tie: 1.8.87 is one slip and one patch number from both 1.8.86 and
		// 1.8.88, and min_element keeps the first, 1.8.86.
		constexpr std::array real_builds{
			REL::Version{ 1, 7, 23, 0 },
			REL::Version{ 1, 7, 29, 0 },
			REL::Version{ 1, 7, 33, 0 },
			REL::Version{ 1, 7, 36, 0 },
			REL::Version{ 1, 8, 86, 0 },
			REL::Version{ 1, 8, 88, 0 },
			REL::Version{ 1, 9, 47, 0 },
			REL::Version{ 1, 9, 51, 0 },
			REL::Version{ 1, 9, 67, 0 },
			REL::Version{ 1, 9, 71, 0 },
			REL::Version{ 1, 10, 30, 0 },
			REL::Version{ 1, 10, 31, 0 },
			REL::Version{ 1, 10, 32, 0 },
			REL::Version{ 1, 11, 33, 0 },
			REL::Version{ 1, 11, 36, 0 },
			REL::Version{ 1, 12, 30, 0 },
			REL::Version{ 1, 12, 32, 0 },
			REL::Version{ 1, 12, 36, 0 },
			REL::Version{ 1, 13, 61, 0 },
			REL::Version{ 1, 14, 70, 0 },
			REL::Version{ 1, 14, 74, 0 },
			REL::Version{ 1, 15, 216, 0 },
			REL::Version{ 1, 15, 222, 0 },
		};

		std::string quoted(std::wstring_view a_text)
		{
			return "\"" + support::escaped(a_text.empty() ? "" : support::encode_utf8(a_text).value_or("?")) + "\"";
		}

		[[noreturn]] void refuse_form(std::wstring_view a_text)
		{
			throw std::invalid_argument("--game takes a game build A.B.C or A.B.C.D of decimal digits, not " + quoted(a_text));
		}

		bool is_digit(wchar_t a_char) noexcept
		{
			return a_char >= L'0' && a_char <= L'9';
		}

		// One part's digits, refused past its most while they are read, so that no count of
		// digits overflows.
		std::uint16_t parse_part(std::wstring_view a_digits, const Part& a_part, std::wstring_view a_text)
		{
			// An empty part comes from a doubled, leading or trailing dot, as in 1..23.
			if (a_digits.empty() || !std::ranges::all_of(a_digits, is_digit)) {
				refuse_form(a_text);
			}
			std::uint32_t value = 0;
			for (const auto digit : a_digits) {
				value = value * 10 + static_cast<std::uint32_t>(digit - L'0');
				// For a major of 256 the value goes 2, 25, 256 and is refused at the last digit.
				// Leading zeros pass, so 007 is 7.
				if (value > a_part.most) {
					throw std::invalid_argument("--game " + quoted(a_text) + ": the " + a_part.name + " number is at most " + std::to_string(a_part.most) + ", not " +
												support::encode_utf8(a_digits).value_or("?"));
				}
			}
			return static_cast<std::uint16_t>(value);
		}

		// The build as the host tells builds apart: its first three parts.
		std::string build_text(const REL::Version& a_build)
		{
			return std::to_string(a_build.major) + "." + std::to_string(a_build.minor) + "." + std::to_string(a_build.patch);
		}

		// The fewest insertions, deletions, substitutions and swaps of two neighbours that
		// make one text of the other.
		std::size_t slips_between(std::string_view a_from, std::string_view a_to)
		{
			// Cell (i, j) holds the slips between the first i characters of one text and the first
			// j of the other, hence one more row and column for the empty beginnings.
			const auto               columns = a_to.size() + 1;
			std::vector<std::size_t> distance((a_from.size() + 1) * columns);
			const auto               at = [&](std::size_t i, std::size_t j) -> std::size_t& { return distance[i * columns + j]; };
			for (std::size_t i = 0; i <= a_from.size(); ++i) {
				for (std::size_t j = 0; j <= a_to.size(); ++j) {
					if (i == 0 || j == 0) {
						at(i, j) = i + j;
						continue;
					}
					at(i, j) = std::min({ at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a_from[i - 1] == a_to[j - 1] ? 0 : 1) });
					// A swap of neighbours costs one: 1.7.32 against 1.7.23 gives 1, where two
					// substitutions would give 2.
					if (i > 1 && j > 1 && a_from[i - 1] == a_to[j - 2] && a_from[i - 2] == a_to[j - 1]) {
						at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
					}
				}
			}
			return at(a_from.size(), a_to.size());
		}

		std::uint64_t numeric_gap(const REL::Version& a_one, const REL::Version& a_other)
		{
			const auto one = SFSE::pack_version(a_one);
			const auto other = SFSE::pack_version(a_other);
			// The smaller is taken from the larger because an unsigned difference would wrap below
			// zero.
			return one > other ? one - other : other - one;
		}
	}

	REL::Version parse_game_build(std::wstring_view a_text)
	{
		std::array<std::uint16_t, parts.size()> values{};
		std::size_t                             count = 0;
		for (auto rest = a_text;; ++count) {
			// Tested before values and parts are indexed, so a fifth part is refused and not
			// stored.
			if (count == parts.size()) {
				refuse_form(a_text);
			}
			const auto end = rest.find(part_separator);
			values[count] = parse_part(rest.substr(0, end), parts[count], a_text);
			if (end == std::wstring_view::npos) {
				break;
			}
			rest.remove_prefix(end + 1);
		}
		// The break skips the increment, so count is the index of the last part: 1.7 ends with 1,
		// which makes two parts, too few.
		if (count + 1 < least_parts) {
			refuse_form(a_text);
		}
		return { values[0], values[1], values[2], values[3] };
	}

	std::span<const REL::Version> real_game_builds() noexcept
	{
		return real_builds;
	}

	REL::Version nearest_real_build(const REL::Version& a_build)
	{
		const auto text = build_text(a_build);
		// Pairs compare the slips first: 1.7.32 is one slip from 1.7.23, 1.7.33 and 1.7.36, and
		// 1.7.33 wins as the closest in number.
		const auto key = [&](const REL::Version& a_real) { return std::pair{ slips_between(text, build_text(a_real)), numeric_gap(a_build, a_real) }; };
		return *std::ranges::min_element(real_builds, {}, key);
	}
}
