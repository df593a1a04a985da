#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "REL/IDFormat.h"

namespace versionlib
{
	// a_text without a UTF-8 byte-order mark, which editors on Windows often save. Throws
	// file_error "a_name: why" for UTF-16 text, which would otherwise fail on its first line
	// for no reason that the line shows.
	[[nodiscard]] std::string_view without_byte_order_mark(std::string_view a_text, std::string_view a_name);

	// a_text without the blanks (spaces, tabs, carriage returns) around it.
	[[nodiscard]] std::string_view trim(std::string_view a_text) noexcept;

	// An offset as a distance from the module's base. Format 2's differences wrap modulo
	// 2^64, so that an offset decoded below 0 reads as one of 2^63 or more, which no image
	// reaches: it lies below the base, and is negative here.
	[[nodiscard]] constexpr std::int64_t from_base(std::uint64_t a_offset) noexcept
	{
		return static_cast<std::int64_t>(a_offset);
	}

	// "0x" and at least eight upper-case digits, as dump writes offsets; an offset below the
	// module's base as "-0x" and its distance below it, which parse_offset reads back.
	[[nodiscard]] std::string format_offset(std::uint64_t a_offset);

	// "1 entry", "3 entries", "2 slots": a count and its noun.
	[[nodiscard]] std::string counted(std::uint64_t a_count, std::string_view a_noun);

	enum class table_format
	{
		csv,
		tsv
	};

	// The column header and the rows that dump writes and encode reads.
	[[nodiscard]] std::string format_row_header(table_format a_format);
	[[nodiscard]] std::string format_row(table_format a_format, const REL::database::entry_t& a_entry);

	// A pair read from a table, with the line it came from.
	struct table_row
	{
		REL::database::entry_t entry;
		std::size_t            line{ 0 };
	};

	// Reads what dump writes: an optional header line, then one "ID,OFFSET" or "ID<tab>OFFSET"
	// per line; the first line with a tab makes the table TSV. Blank lines, comment lines
	// (from a '#') and a carriage return before each line end are passed over, and so is a UTF-8 byte-order mark; UTF-16
	// text is refused. Throws file_error "a_name:LINE: why".
	[[nodiscard]] std::vector<table_row> parse_table(std::string_view a_text, std::string_view a_name);
}
