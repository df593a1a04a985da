/*
 * Turns the text of an ID and offset table into numbered rows, and entries into lines of such a
 * table. Reading goes through parse_table, which drops a byte-order mark, cuts the text into
 * trimmed lines and settles the separator once, then hands each remaining line to parse_row. The
 * first line that cannot be read ends the parse with a file_error, so a caller gets all rows or
 * none. Until a field becomes a number it is a view into the caller's text. The formatting
 * functions return a line without its line end.
 */
#include "Text.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "Errors.h"
#include "Numbers.h"
#include "Parsed.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		constexpr std::string_view id_column = "id";
		constexpr std::string_view offset_column = "offset";
		constexpr char             comment_mark = '#';
		constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
		constexpr std::string_view utf16_little_mark = "\xFF\xFE";
		constexpr std::string_view utf16_big_mark = "\xFE\xFF";

		char separator_of(table_format a_format) noexcept
		{
			return a_format == table_format::tsv ? '\t' : ',';
		}

		// The two fields of one line, or nothing when it has not exactly two.
		Parsed<std::array<std::string_view, 2>> split_fields(std::string_view a_line, char a_separator)
		{
			// "5," gives two fields, the second empty. In a TSV table parse_table has already
			// trimmed an outer tab away, so a line with one side missing fails here instead.
			const auto at = a_line.find(a_separator);
			if (at == std::string_view::npos || a_line.find(a_separator, at + 1) != std::string_view::npos) {
				return {};
			}
			return std::array{ trim(a_line.substr(0, at)), trim(a_line.substr(at + 1)) };
		}

		bool is_header(const std::array<std::string_view, 2>& a_fields) noexcept
		{
			return a_fields[0] == id_column && a_fields[1] == offset_column;
		}

		table_row parse_row(std::string_view a_line, char a_separator, std::size_t a_number, std::string_view a_name)
		{
			// Builds the exception and leaves the throw to the caller, so that the optional values
			// below are read only after their checks.
			const auto fail = [&](std::string_view a_why) {
				return file_error(fmt::format("{}:{}: {}", a_name, a_number, a_why));
			};
			const auto fields = split_fields(a_line, a_separator);
			if (!fields) {
				throw fail(fmt::format("expected an ID and an offset separated by {}", a_separator == '\t' ? "a tab" : "a comma"));
			}
			const auto id = parse_id(fields.value()[0]);
			if (!id) {
				throw fail(fmt::format("\"{}\" is not an ID", support::escaped(fields.value()[0])));
			}
			const auto offset = parse_offset(fields.value()[1]);
			if (!offset) {
				throw fail(fmt::format("\"{}\" is not a hexadecimal offset", support::escaped(fields.value()[1])));
			}
			return { { id.value(), offset.value() }, a_number };
		}
	}

	std::string_view without_byte_order_mark(std::string_view a_text, std::string_view a_name)
	{
		if (a_text.starts_with(utf16_little_mark) || a_text.starts_with(utf16_big_mark)) {
			throw file_error(fmt::format("{}: UTF-16 text ({}-endian byte-order mark); save the table as UTF-8", a_name, a_text.starts_with(utf16_little_mark) ? "little" : "big"));
		}
		if (a_text.starts_with(utf8_mark)) {
			a_text.remove_prefix(utf8_mark.size());
		}
		return a_text;
	}

	std::string_view trim(std::string_view a_text) noexcept
	{
		constexpr std::string_view blanks = " \t\r";
		const auto                 first = a_text.find_first_not_of(blanks);
		// Needed for a text of blanks alone: substr from npos would throw, and in a noexcept
		// function that ends the program.
		if (first == std::string_view::npos) {
			return {};
		}
		return a_text.substr(first, a_text.find_last_not_of(blanks) - first + 1);
	}

	std::string format_offset(std::uint64_t a_offset)
	{
		// The unsigned subtraction wraps to the distance below the base: 0xFFFFFFFFFFFFFFF0 gives
		// 0x10, written "-0x00000010". It also holds for 2^63, which a signed negation could not
		// represent.
		return from_base(a_offset) < 0 ? fmt::format("-0x{:08X}", 0 - a_offset) : fmt::format("0x{:08X}", a_offset);
	}

	std::string counted(std::uint64_t a_count, std::string_view a_noun)
	{
		if (a_count == 1) {
			return fmt::format("1 {}", a_noun);
		}
		// A count of 0 takes the plural too. Only "entry" has its own form; any other noun just
		// gains an "s".
		return a_noun == "entry" ? fmt::format("{} entries", a_count) : fmt::format("{} {}s", a_count, a_noun);
	}

	std::string format_row_header(table_format a_format)
	{
		return fmt::format("{}{}{}", id_column, separator_of(a_format), offset_column);
	}

	std::string format_row(table_format a_format, const REL::database::entry_t& a_entry)
	{
		return fmt::format("{}{}{}", a_entry.id, separator_of(a_format), format_offset(a_entry.offset));
	}

	std::vector<table_row> parse_table(std::string_view a_text, std::string_view a_name)
	{
		a_text = without_byte_order_mark(a_text, a_name);
		std::vector<table_row> rows;
		std::optional<char>    separator;
		// The number advances on skipped lines as well, so that errors name the line as an editor
		// counts it.
		for (std::size_t number = 1; !a_text.empty(); ++number) {
			const auto end = a_text.find('\n');
			const auto line = trim(a_text.substr(0, end));
			// Without a final line feed the rest of the text is the last line, and emptying a_text
			// ends the loop.
			a_text.remove_prefix(end == std::string_view::npos ? a_text.size() : end + 1);
			if (line.empty() || line.starts_with(comment_mark)) {
				continue;
			}
			// Only the first line that is neither blank nor a comment chooses the separator and
			// may be the header. After "id,offset", a line "5<tab>0x10" is still split at a comma
			// and refused, and a second header is parsed as a row.
			if (!separator) {
				separator = line.find('\t') != std::string_view::npos ? '\t' : ',';
				if (const auto fields = split_fields(line, *separator); fields && is_header(fields.value())) {
					continue;
				}
			}
			rows.push_back(parse_row(line, *separator, number, a_name));
		}
		return rows;
	}
}
