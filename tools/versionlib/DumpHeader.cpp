/*
 * Writes and reads the comment line that lets a dumped table be encoded again. Both directions
 * share the field strings, so a change to one alters what is written and what is accepted
 * together. Reading works on a view that shrinks from the front, which makes the order of the
 * calls the order of the fields in the line. A line without the prefix gives nothing, while one
 * that has it must parse completely or a file_error is thrown.
 */
#include "DumpHeader.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "Errors.h"
#include "Numbers.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		// Each field after the first begins with its own comma, so a value that ends at a comma
		// leaves the next field whole.
		constexpr std::string_view prefix = "# versionlib: ";
		constexpr std::string_view format_field = "format ";
		constexpr std::string_view version_field = ", version ";
		constexpr std::string_view unit_field = ", offset unit ";
		constexpr std::string_view slots_field = ", slots ";
		constexpr std::string_view label_field = ", label \"";
		constexpr std::string_view escape = "\\x";
		constexpr std::size_t      escape_size = 4;  // \xNN

		// Takes a_field off the front of a_text and returns the text up to a_end.
		Parsed<std::string_view> take(std::string_view& a_text, std::string_view a_field, std::string_view a_end)
		{
			if (!a_text.starts_with(a_field)) {
				return {};
			}
			a_text.remove_prefix(a_field.size());
			const auto end = a_text.find(a_end);
			const auto value = a_text.substr(0, end);
			a_text.remove_prefix(value.size());
			return value;
		}

		// The bytes that support::escaped() spells.
		Parsed<std::string> unescape(std::string_view a_text)
		{
			std::string bytes;
			while (!a_text.empty()) {
				if (!a_text.starts_with(escape)) {
					bytes.push_back(a_text.front());
					a_text.remove_prefix(1);
					continue;
				}
				unsigned   value = 0;
				const auto digits = a_text.substr(escape.size(), escape_size - escape.size());
				const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
				// from_chars stops without an error at the first character that is no hex digit,
				// and is content with a single digit, so length and end are checked too: "\x4" at
				// the end of the text and "\x4g" are refused, "\x41" gives 'A'.
				if (digits.size() != escape_size - escape.size() || error != std::errc{} || end != digits.data() + digits.size()) {
					return {};
				}
				bytes.push_back(static_cast<char>(value));
				a_text.remove_prefix(escape_size);
			}
			return bytes;
		}

		// A field that may stand in the line: absent, or a number of 32 bits.
		struct OptionalNumber
		{
			// Tells an absent field, which is fine, from one that is there with a bad number,
			// which spoils the line; number is empty in both cases.
			bool                  given{ false };
			Parsed<std::uint32_t> number;
		};

		OptionalNumber take_number(std::string_view& a_line, std::string_view a_field)
		{
			if (!a_line.starts_with(a_field)) {
				return {};
			}
			const auto text = take(a_line, a_field, ",");
			const auto number = parse_decimal(text.value(), std::numeric_limits<std::uint32_t>::max());
			return { true, number ? Parsed<std::uint32_t>{ static_cast<std::uint32_t>(number.value()) } : Parsed<std::uint32_t>{} };
		}

		Parsed<DumpHeader> parse_fields(std::string_view a_line)
		{
			const auto format = take(a_line, format_field, ",");
			const auto version = take(a_line, version_field, ",");
			if (!format || !version) {
				return {};
			}
			// Either may be absent, but the unit has to come before the slots: in the other order
			// the unit is left in front of the label and the line is refused.
			const auto unit = take_number(a_line, unit_field);
			const auto slots = take_number(a_line, slots_field);
			if (!a_line.starts_with(label_field) || !a_line.ends_with('"')) {
				return {};
			}
			const auto format_number = parse_decimal(format.value(), std::numeric_limits<std::uint32_t>::max());
			const auto version_parts = parse_version(version.value());
			// The label is what stands between the opening quote and the last one, so commas and
			// quotes inside do not end it. For , label "Starfield.exe" that is 23 characters less
			// 9 and 1, which leaves 13.
			auto       label = unescape(a_line.substr(label_field.size(), a_line.size() - label_field.size() - 1));
			if (!format_number || !version_parts || (unit.given && !unit.number) || (slots.given && !slots.number) || !label) {
				return {};
			}
			return DumpHeader{ static_cast<std::uint32_t>(format_number.value()), version_parts.value(), label.value(), unit.number, slots.number };
		}

		// Format 5 has no offset unit and format 2 no slots: a line that gives them was not
		// written by dump, and what it says cannot be kept.
		void check_fields(const DumpHeader& a_header, std::string_view a_line, std::string_view a_name)
		{
			if (a_header.format == REL::database::format_5 && a_header.offset_unit) {
				throw file_error(fmt::format("{}:1: a dump's header line that gives format 5 an offset unit, which format 5 does not have: {}", a_name, support::escaped(a_line)));
			}
			if (a_header.format != REL::database::format_5 && a_header.slots) {
				throw file_error(fmt::format("{}:1: a dump's header line that gives format {} slots, which only format 5 has: {}", a_name, a_header.format, support::escaped(a_line)));
			}
		}
	}

	std::string format_dump_header(const Library& a_library)
	{
		const auto& header = a_library.header;
		// For a file with slots, entry_count is the slot count, empty slots included, so it may
		// exceed the number of rows dumped.
		const auto  count = a_library.has_slots() ? fmt::format("{}{}", slots_field, header.entry_count) : fmt::format("{}{}", unit_field, header.offset_unit);
		return fmt::format("{}{}{}{}{}{}{}", prefix, format_field, header.format, version_field, header.game_version, count, label_field) + support::escaped(a_library.label) + "\"";
	}

	Parsed<DumpHeader> parse_dump_header(std::string_view a_text, std::string_view a_name)
	{
		a_text = without_byte_order_mark(a_text, a_name);
		const auto line = trim(a_text.substr(0, a_text.find('\n')));
		if (!line.starts_with(prefix)) {
			return {};
		}
		const auto header = parse_fields(line.substr(prefix.size()));
		if (!header) {
			throw file_error(fmt::format("{}:1: a dump's header line that cannot be read: {}", a_name, support::escaped(line)));
		}
		check_fields(header.value(), line, a_name);
		return header;
	}
}
