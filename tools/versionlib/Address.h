#pragma once

#include <cstdint>
#include <string_view>

#include "Parsed.h"

namespace versionlib
{
	// An offset as a crash log or a user writes it: hexadecimal with or without "0x", or
	// "MODULE+0xHEX" of any module name.
	[[nodiscard]] Parsed<std::uint64_t> parse_address(std::string_view a_text);

	// An address of a line, as it is spelled there, and its offset.
	struct FoundAddress
	{
		std::string_view text;
		std::uint64_t    offset{ 0 };
	};

	// The first address that a line of a crash log holds: a "MODULE+0xHEX" anywhere in it
	// whose digits fit 64 bits, or else the whole line as an offset. parse_address takes
	// the text found and gives its offset.
	[[nodiscard]] Parsed<FoundAddress> find_address(std::string_view a_line);
}
