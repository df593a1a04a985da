/*
 * Turns version numbers into text and back. The parser cuts a wide string at its dots and hands
 * each piece to to_int32, whose exceptions reach the caller; to_text joins the four parts with a
 * separator of the caller's choice.
 */
#include "REL/Version.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace REL
{
	namespace
	{
		constexpr std::size_t part_count = 4;
		constexpr wchar_t     part_separator = L'.';

		bool is_space(wchar_t a_char) noexcept
		{
			return a_char == L' ' || (a_char >= L'\t' && a_char <= L'\r');
		}

		bool is_digit(wchar_t a_char) noexcept
		{
			return a_char >= L'0' && a_char <= L'9';
		}

		// std::stoi's rules, with the same message on every standard library: leading
		// white space, an optional sign, then digits up to the first non-digit.
		std::int32_t to_int32(std::wstring_view a_token)
		{
			std::size_t pos = 0;
			while (pos < a_token.size() && is_space(a_token[pos])) {
				++pos;
			}
			bool negative = false;
			if (pos < a_token.size() && (a_token[pos] == L'+' || a_token[pos] == L'-')) {
				negative = a_token[pos] == L'-';
				++pos;
			}
			if (pos == a_token.size() || !is_digit(a_token[pos])) {
				throw std::invalid_argument("invalid stoi argument");
			}

			// One more than the largest int32, 2147483648, since a negative number may have that
			// magnitude and a positive one may not. Testing after each digit also keeps the 64-bit
			// sum from overflowing on long input.
			constexpr std::int64_t limit = std::int64_t{ std::numeric_limits<std::int32_t>::max() } + 1;
			std::int64_t           magnitude = 0;
			for (; pos < a_token.size() && is_digit(a_token[pos]); ++pos) {
				magnitude = magnitude * 10 + (a_token[pos] - L'0');
				if (magnitude > limit) {
					throw std::out_of_range("stoi argument out of range");
				}
			}
			if (!negative && magnitude == limit) {
				throw std::out_of_range("stoi argument out of range");
			}
			return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
		}
	}

	std::string Version::to_text(std::string_view a_separator) const
	{
		return fmt::format("{1}{0}{2}{0}{3}{0}{4}", a_separator, major, minor, patch, build);
	}

	Version parse_product_version(std::wstring_view a_text)
	{
		std::array<std::uint16_t, part_count> parts{};
		// Missing parts stay 0: "1.7.23" gives 1, 7, 23, 0. Text beyond the fourth part is not
		// read, and an empty part, as in "1..2", throws.
		for (auto& part : parts) {
			if (a_text.empty()) {
				break;
			}
			const auto end = std::min(a_text.find(part_separator), a_text.size());
			part = static_cast<std::uint16_t>(to_int32(a_text.substr(0, end)));
			a_text.remove_prefix(std::min(end + 1, a_text.size()));
		}
		return { parts[0], parts[1], parts[2], parts[3] };
	}
}
