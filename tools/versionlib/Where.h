#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include "Commands.h"

namespace versionlib
{
	// An offset as a crash log or a user writes it: hexadecimal with or without "0x", or
	// "MODULE+0xHEX" of any module name.
	[[nodiscard]] std::optional<std::uint64_t> parse_address(std::string_view a_text);

	// The first address that a line of a crash log holds, as it is spelled there: a
	// "MODULE+0xHEX" anywhere in it, or else the whole line as an offset.
	[[nodiscard]] std::optional<std::string_view> find_address(std::string_view a_line);

	// "where FILE [ADDRESS...]": for each address, from the arguments or else one a line
	// from standard input, the ID whose offset is the greatest at or below it.
	int where(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
