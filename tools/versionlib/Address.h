#pragma once

#include <cstdint>
#include <string_view>

#include "Parsed.h"

namespace versionlib
{
	// An offset as a crash log or a user writes it: hexadecimal with or without "0x", or
	// "MODULE+HEX" of any module name, the digits again with or without "0x".
	[[nodiscard]] Parsed<std::uint64_t> parse_address(std::string_view a_text);

	// Whether an address that parse_address takes names its module: its number is then an
	// offset into that module, never an absolute address.
	[[nodiscard]] bool names_module(std::string_view a_address) noexcept;

	// An address of a line, as it is spelled there, and its offset.
	struct FoundAddress
	{
		std::string_view text;
		std::uint64_t    offset{ 0 };
	};

	// The first address that a line of a crash log holds: a "MODULE+0xHEX" or "MODULE+HEX"
	// anywhere in it whose digits fit 64 bits (without "0x" the digits must end the word),
	// or else the whole line as an offset. parse_address takes the text found and gives its
	// offset.
	[[nodiscard]] Parsed<FoundAddress> find_address(std::string_view a_line);
}
