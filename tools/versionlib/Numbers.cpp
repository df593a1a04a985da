/*
 * Reads numbers strictly from text. parse_digits accepts a text only when std::from_chars consumes
 * all of it; the other parsers first strip a prefix or a sign, or split at the dots, and leave the
 * digits to it. A refusal travels up as an empty Parsed, so a caller must test the result before
 * it calls value().
 */
#include "Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace versionlib
{
	namespace
	{
		constexpr std::string_view hex_prefix = "0x";
		constexpr char             minus = '-';
		constexpr std::size_t      version_parts = 4;

		Parsed<std::uint64_t> parse_digits(std::string_view a_text, int a_base)
		{
			std::uint64_t value = 0;
			const auto    end = a_text.data() + a_text.size();
			const auto [stop, error] = std::from_chars(a_text.data(), end, value, a_base);
			// A number beyond 64 bits sets error, and a stray character leaves stop short of end.
			if (a_text.empty() || error != std::errc{} || stop != end) {
				return {};
			}
			return value;
		}

		bool has_hex_prefix(std::string_view a_text) noexcept
		{
			// Longer than the prefix, not equal: a bare "0x" keeps its x and is refused as a
			// digit.
			return a_text.size() > hex_prefix.size() && (a_text.starts_with("0x") || a_text.starts_with("0X"));
		}
	}

	Parsed<std::uint64_t> parse_id(std::string_view a_text)
	{
		if (has_hex_prefix(a_text)) {
			return parse_digits(a_text.substr(hex_prefix.size()), 16);
		}
		return parse_digits(a_text, 10);
	}

	Parsed<std::uint64_t> parse_offset(std::string_view a_text)
	{
		const auto below_base = a_text.starts_with(minus);
		if (below_base) {
			a_text.remove_prefix(1);
		}
		const auto digits = parse_digits(has_hex_prefix(a_text) ? a_text.substr(hex_prefix.size()) : a_text, 16);
		if (!below_base || !digits) {
			return digits;
		}
		// As far below the base as a 64-bit offset reaches.
		constexpr auto farthest = std::uint64_t{ 1 } << 63;
		// Unsigned subtraction wraps: "-10" gives 0xFFFFFFFFFFFFFFF0, and "-0" gives 0.
		return digits.value() <= farthest ? Parsed<std::uint64_t>{ 0 - digits.value() } : Parsed<std::uint64_t>{};
	}

	Parsed<std::uint64_t> parse_decimal(std::string_view a_text, std::uint64_t a_max)
	{
		const auto value = parse_digits(a_text, 10);
		return value && value.value() <= a_max ? value : Parsed<std::uint64_t>{};
	}

	Parsed<REL::Version> parse_version(std::string_view a_text)
	{
		std::array<std::uint16_t, version_parts> parts{};
		for (std::size_t i = 0; i < version_parts; ++i) {
			// The last part takes all that is left, so in "1.2.3.4.5" it is "4.5", which is
			// refused.
			const auto dot = i + 1 < version_parts ? a_text.find('.') : a_text.size();
			const auto part = parse_decimal(a_text.substr(0, dot), std::numeric_limits<std::uint16_t>::max());
			if (dot == std::string_view::npos || !part) {
				return {};
			}
			parts[i] = static_cast<std::uint16_t>(part.value());
			a_text.remove_prefix(std::min(dot + 1, a_text.size()));
		}
		return REL::Version{ parts[0], parts[1], parts[2], parts[3] };
	}
}
