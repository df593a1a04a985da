#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Library.h"
#include "Parsed.h"
#include "REL/Version.h"

namespace versionlib
{
	// What a table needs besides its pairs to be encoded back into the file it was dumped
	// from: dump writes it as the table's first line, a comment, and encode reads it there.
	struct DumpHeader
	{
		std::uint32_t         format{ 0 };
		REL::Version          version;
		std::string           label;        // bytes
		Parsed<std::uint32_t> offset_unit;  // format 2
		Parsed<std::uint32_t> slots;        // format 5; a dump of an older versionlib has none
	};

	// "# versionlib: format 2, version 1.14.74.0, offset unit 8, label "Starfield.exe"", or
	// "# versionlib: format 5, version 1.15.216.0, slots 953854, label "Starfield.exe"";
	// every byte of the label that the file holds (Library::label), those outside printable
	// ASCII as \xNN, so that encode writes back the same bytes.
	[[nodiscard]] std::string format_dump_header(const Library& a_library);

	// The header of a table's first line, or nothing when that line is not one. Throws
	// file_error "a_name:1: why" for a line that starts as one but cannot be read, or that
	// gives format 5 an offset unit or another format slots, and "a_name: why" for UTF-16
	// text.
	[[nodiscard]] Parsed<DumpHeader> parse_dump_header(std::string_view a_text, std::string_view a_name);
}
