#pragma once

#include <cstdint>
#include <string_view>

#include "Parsed.h"
#include "REL/Version.h"

namespace versionlib
{
	// The numbers that tables, dumps, crash logs and the command line spell: no sign, no
	// spaces, nothing after the digits.

	// IDs are decimal, or hexadecimal after "0x".
	[[nodiscard]] Parsed<std::uint64_t> parse_id(std::string_view a_text);

	// Offsets are always hexadecimal; the "0x" is optional. One below the module's base, as
	// format_offset writes it, has a "-" before: it is read as format 2 decodes it, modulo
	// 2^64.
	[[nodiscard]] Parsed<std::uint64_t> parse_offset(std::string_view a_text);

	// A decimal number up to a_max.
	[[nodiscard]] Parsed<std::uint64_t> parse_decimal(std::string_view a_text, std::uint64_t a_max);

	// Exactly four decimal parts of 0 to 65535 between dots.
	[[nodiscard]] Parsed<REL::Version> parse_version(std::string_view a_text);
}
