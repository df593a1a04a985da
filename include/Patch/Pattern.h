#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Patch
{
	// The longest pattern, and the longest run of bytes a byte patch writes.
	inline constexpr std::size_t max_pattern_length = 64;

	namespace detail
	{
		// How often each byte value occurs in x86-64 code, in parts per 100000, measured over
		// the code sections of some 500 x86-64 DLLs. A pattern is searched by its rarest fixed
		// byte, so that the compare of the rest runs seldom.
		inline constexpr std::array<std::uint16_t, 256> code_byte_frequency{
			14798, 1984, 805, 793, 757, 1179, 387, 258, 906, 203, 145, 137, 192, 701, 114, 3504,  //
			753, 286, 76, 106, 146, 673, 75, 67, 251, 60, 52, 52, 80, 87, 46, 1014,               //
			682, 56, 68, 44, 3101, 240, 43, 42, 558, 128, 63, 52, 85, 93, 224, 60,                //
			541, 605, 46, 68, 70, 85, 45, 47, 422, 255, 50, 78, 107, 109, 46, 50,                 //
			642, 1288, 118, 303, 1777, 475, 161, 102, 6524, 524, 79, 124, 2121, 225, 83, 65,      //
			381, 165, 62, 313, 453, 199, 271, 225, 259, 164, 66, 356, 293, 223, 335, 245,         //
			216, 42, 45, 107, 94, 129, 1079, 40, 156, 56, 40, 49, 159, 42, 93, 90,                //
			151, 51, 87, 75, 598, 442, 80, 64, 144, 58, 46, 63, 168, 51, 85, 67,                  //
			465, 249, 71, 1507, 1227, 987, 84, 77, 212, 4143, 42, 2038, 188, 2108, 60, 47,        //
			1988, 50, 40, 55, 221, 55, 45, 39, 100, 40, 36, 34, 84, 38, 36, 39,                   //
			100, 37, 34, 38, 71, 54, 61, 33, 123, 41, 44, 42, 71, 39, 36, 56,                     //
			102, 43, 37, 39, 80, 38, 290, 229, 335, 377, 260, 65, 117, 52, 69, 66,                //
			908, 397, 274, 731, 496, 120, 253, 498, 180, 309, 101, 152, 123, 74, 104, 77,         //
			231, 136, 306, 126, 60, 97, 136, 92, 207, 239, 135, 128, 51, 51, 53, 53,              //
			231, 106, 118, 59, 77, 58, 54, 57, 1130, 687, 140, 318, 379, 114, 63, 116,            //
			199, 201, 252, 493, 63, 64, 480, 117, 291, 197, 202, 121, 154, 199, 391, 4347,        //
		};

		// Called only where a pattern's text is checked at compile time and found wrong: it
		// cannot run there, so the build stops at this call, showing the reason. Never defined.
		void bad_pattern_text(const char* a_reason);

		[[nodiscard]] constexpr int hex_digit(char a_char) noexcept
		{
			if (a_char >= '0' && a_char <= '9') {
				return a_char - '0';
			}
			if (a_char >= 'A' && a_char <= 'F') {
				return a_char - 'A' + 10;
			}
			if (a_char >= 'a' && a_char <= 'f') {
				return a_char - 'a' + 10;
			}
			return -1;
		}

		// One item of a pattern's text: a byte, a wildcard or a fault.
		struct Token
		{
			enum class Kind
			{
				byte,
				wildcard,
				bad
			} kind;
			std::uint8_t value;
		};

		[[nodiscard]] constexpr Token read_token(std::string_view a_token) noexcept
		{
			if (a_token == "??" || a_token == "?") {
				return { Token::Kind::wildcard, 0 };
			}
			if (a_token.size() != 2 || hex_digit(a_token[0]) < 0 || hex_digit(a_token[1]) < 0) {
				return { Token::Kind::bad, 0 };
			}
			return { Token::Kind::byte, static_cast<std::uint8_t>(hex_digit(a_token[0]) * 16 + hex_digit(a_token[1])) };
		}

		// Calls a_visit with each space-separated token of a_text, in order, until it answers false.
		template <class Visit>
		constexpr void for_each_token(std::string_view a_text, Visit a_visit)
		{
			std::size_t at = 0;
			while (at < a_text.size()) {
				if (a_text[at] == ' ') {
					++at;
					continue;
				}
				const auto end = std::min(a_text.find(' ', at), a_text.size());
				if (!a_visit(read_token(a_text.substr(at, end - at)))) {
					return;
				}
				at = end;
			}
		}

		// What is wrong with a pattern's text, or empty when nothing is. The text is bytes
		// as pairs of hex digits and wildcards as "??" (or "?"), separated by spaces; it
		// has at least one byte that is not a wildcard, and at most max_pattern_length.
		// a_wildcards false: no wildcard either.
		[[nodiscard]] constexpr std::string_view pattern_error(std::string_view a_text, bool a_wildcards = true) noexcept
		{
			std::size_t      length = 0;
			std::size_t      fixed = 0;
			std::string_view error;
			for_each_token(a_text, [&](const Token& a_token) {
				if (a_token.kind == Token::Kind::bad) {
					error = "a byte is not two hex digits";
				} else if (a_token.kind == Token::Kind::wildcard && !a_wildcards) {
					error = "these bytes take no wildcard";
				} else if (++length > max_pattern_length) {
					error = "longer than 64 bytes";
				}
				fixed += a_token.kind == Token::Kind::byte ? 1 : 0;
				return error.empty();
			});
			if (error.empty() && fixed == 0) {
				error = "no byte that is not a wildcard";
			}
			return error;
		}
	}

	// A run of code bytes, some of them wildcards, from text like "48 8B 05 ?? ?? ?? ?? E8":
	// pairs of hex digits or "??", separated by spaces. The text is checked where the pattern
	// is made, at compile time, so a bad pattern does not build.
	class Pattern
	{
	public:
		consteval Pattern(std::string_view a_text)
		{
			if (const auto error = detail::pattern_error(a_text); !error.empty()) {
				detail::bad_pattern_text(error.data());
			}
			detail::for_each_token(a_text, [this](const detail::Token& a_token) {
				_fixed[_size] = a_token.kind == detail::Token::Kind::byte;
				_bytes[_size++] = a_token.value;
				return true;
			});
			_anchor = rarest_fixed_byte();
		}

		[[nodiscard]] constexpr std::size_t  size() const noexcept { return _size; }
		[[nodiscard]] constexpr bool         fixed(std::size_t a_index) const noexcept { return _fixed[a_index]; }
		[[nodiscard]] constexpr std::uint8_t byte(std::size_t a_index) const noexcept { return _bytes[a_index]; }

		// The fixed byte that the search looks for first: the one least common in code.
		[[nodiscard]] constexpr std::size_t anchor() const noexcept { return _anchor; }

		// Whether the pattern's size bytes at a_bytes match it.
		[[nodiscard]] constexpr bool matches(std::span<const std::uint8_t> a_bytes) const noexcept
		{
			if (a_bytes.size() < _size) {
				return false;
			}
			for (std::size_t i = 0; i < _size; ++i) {
				if (_fixed[i] && a_bytes[i] != _bytes[i]) {
					return false;
				}
			}
			return true;
		}

		// The pattern as text again: upper-case pairs, "??" for a wildcard.
		[[nodiscard]] std::string text() const;

	private:
		constexpr std::size_t rarest_fixed_byte() const noexcept
		{
			std::size_t rarest = _size;
			for (std::size_t i = 0; i < _size; ++i) {
				if (_fixed[i] && (rarest == _size || detail::code_byte_frequency[_bytes[i]] < detail::code_byte_frequency[_bytes[rarest]])) {
					rarest = i;
				}
			}
			return rarest;
		}

		std::array<std::uint8_t, max_pattern_length> _bytes{};
		std::array<bool, max_pattern_length>         _fixed{};
		std::size_t                                  _size{ 0 };
		std::size_t                                  _anchor{ 0 };
	};

	// A run of bytes to write, from text like "90 90": pairs of hex digits, no wildcards;
	// checked at compile time like a Pattern's.
	class Bytes
	{
	public:
		consteval Bytes(std::string_view a_text)
		{
			if (const auto error = detail::pattern_error(a_text, false); !error.empty()) {
				detail::bad_pattern_text(error.data());
			}
			detail::for_each_token(a_text, [this](const detail::Token& a_token) {
				_bytes[_size++] = a_token.value;
				return true;
			});
		}

		[[nodiscard]] constexpr std::size_t                   size() const noexcept { return _size; }
		[[nodiscard]] constexpr std::span<const std::uint8_t> view() const noexcept { return { _bytes.data(), _size }; }

	private:
		std::array<std::uint8_t, max_pattern_length> _bytes{};
		std::size_t                                  _size{ 0 };
	};

	// Where a pattern matches in a stretch of code: how often, and the first match's offset.
	struct Matches
	{
		std::size_t count{ 0 };
		std::size_t first{ 0 };
	};

	// Every match of a_pattern in a_code, overlapping ones included.
	[[nodiscard]] Matches scan(const Pattern& a_pattern, std::span<const std::uint8_t> a_code) noexcept;

	// An instruction with a 32-bit relative operand, such as a call's target or the address
	// of a RIP-relative load: where the operand lies and where the instruction ends, both
	// counted from the instruction's first byte. Following it leads to the instruction's end
	// plus the operand.
	struct Follow
	{
		std::size_t operand;
		std::size_t end;

		// Whether the operand's 4 bytes lie within the instruction, without a sum that wraps.
		[[nodiscard]] constexpr bool holds_operand() const noexcept { return end >= sizeof(std::int32_t) && operand <= end - sizeof(std::int32_t); }
	};

	// E8/E9 and a 32-bit displacement: to the call's or the jump's target.
	inline constexpr Follow branch_target{ 1, 5 };
	// A REX-prefixed load like 48 8B 05 / 48 8D 05 and a 32-bit displacement: to what it reads.
	inline constexpr Follow rip_relative_load{ 3, 7 };

	// Where a_follow leads from an instruction at a_address whose operand holds a_operand.
	[[nodiscard]] constexpr std::uint64_t follow(std::uint64_t a_address, const Follow& a_follow, std::int32_t a_operand) noexcept
	{
		return a_address + a_follow.end + static_cast<std::uint64_t>(static_cast<std::int64_t>(a_operand));
	}
}
