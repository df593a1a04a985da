#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace REL
{
	// A four-part version: of the game executable, of an address-library file, of the plug-in.
	struct Version
	{
		// The plug-in's packed version word: major 31..24, minor 23..16, patch 15..4, build 3..0.
		[[nodiscard]] static constexpr Version from_packed(std::uint32_t a_word) noexcept
		{
			return {
				static_cast<std::uint16_t>(a_word >> 24),
				static_cast<std::uint16_t>((a_word >> 16) & 0xFF),
				static_cast<std::uint16_t>((a_word >> 4) & 0xFFF),
				static_cast<std::uint16_t>(a_word & 0xF)
			};
		}

		// The four parts in decimal, joined by the separator: to_text("-") gives "1-10-0-0".
		[[nodiscard]] std::string to_text(std::string_view a_separator = ".") const;

		friend constexpr bool operator==(const Version&, const Version&) noexcept = default;

		std::uint16_t major{ 0 };
		std::uint16_t minor{ 0 };
		std::uint16_t patch{ 0 };
		std::uint16_t build{ 0 };
	};

	// Parses a dotted product-version text as the version resource holds it: up to four
	// tokens between dots, each read like std::stoi and kept as its low 16 bits; missing
	// parts stay 0. Throws std::invalid_argument ("invalid stoi argument") for a token
	// without digits and std::out_of_range ("stoi argument out of range") past 32 bits.
	[[nodiscard]] Version parse_product_version(std::wstring_view a_text);
}

// "{}" writes the dotted text; a format spec applies to that text as to a string.
template <>
struct fmt::formatter<REL::Version> : fmt::formatter<std::string_view>
{
	template <class FormatContext>
	auto format(const REL::Version& a_version, FormatContext& a_context) const
	{
		const auto text = a_version.to_text(".");
		return fmt::formatter<std::string_view>::format(std::string_view{ text }, a_context);
	}
};
