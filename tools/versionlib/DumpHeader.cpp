#include "DumpHeader.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "Errors.h"
#include "Text.h"
#include "support/EscapedText.h"

namespace versionlib
{
	namespace
	{
		constexpr std::string_view prefix = "# versionlib: ";
		constexpr std::string_view format_field = "format ";
		constexpr std::string_view version_field = ", version ";
		constexpr std::string_view unit_field = ", offset unit ";
		constexpr std::string_view label_field = ", label \"";
		constexpr std::string_view escape = "\\x";
		constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
		constexpr std::size_t      escape_size = 4;  // \xNN

		// Takes a_field off the front of a_text and returns the text up to a_end.
		std::optional<std::string_view> take(std::string_view& a_text, std::string_view a_field, std::string_view a_end)
		{
			if (!a_text.starts_with(a_field)) {
				return std::nullopt;
			}
			a_text.remove_prefix(a_field.size());
			const auto end = a_text.find(a_end);
			const auto value = a_text.substr(0, end);
			a_text.remove_prefix(value.size());
			return value;
		}

		// The bytes that support::escaped() spells.
		std::optional<std::string> unescape(std::string_view a_text)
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
				if (digits.size() != escape_size - escape.size() || error != std::errc{} || end != digits.data() + digits.size()) {
					return std::nullopt;
				}
				bytes.push_back(static_cast<char>(value));
				a_text.remove_prefix(escape_size);
			}
			return bytes;
		}

		std::optional<DumpHeader> parse_fields(std::string_view a_line)
		{
			const auto format = take(a_line, format_field, ",");
			const auto version = take(a_line, version_field, ",");
			const auto unit = a_line.starts_with(unit_field) ? take(a_line, unit_field, ",") : std::nullopt;
			if (!format || !version || !a_line.starts_with(label_field) || !a_line.ends_with('"')) {
				return std::nullopt;
			}
			DumpHeader header;
			const auto format_number = parse_decimal(*format, std::numeric_limits<std::uint32_t>::max());
			const auto version_parts = parse_version(*version);
			const auto unit_number = unit ? parse_decimal(*unit, std::numeric_limits<std::uint32_t>::max()) : std::nullopt;
			auto       label = unescape(a_line.substr(label_field.size(), a_line.size() - label_field.size() - 1));
			if (!format_number || !version_parts || (unit && !unit_number) || !label) {
				return std::nullopt;
			}
			header.format = static_cast<std::uint32_t>(*format_number);
			header.version = *version_parts;
			header.label = std::move(*label);
			if (unit_number) {
				header.offset_unit = static_cast<std::uint32_t>(*unit_number);
			}
			return header;
		}
	}

	std::string format_dump_header(const Library& a_library)
	{
		const auto& header = a_library.header;
		const auto  unit = a_library.has_slots() ? std::string{} : fmt::format("{}{}", unit_field, header.offset_unit);
		return fmt::format("{}{}{}{}{}{}{}", prefix, format_field, header.format, version_field, header.game_version, unit, label_field) + support::escaped(header.label) + "\"";
	}

	std::optional<DumpHeader> parse_dump_header(std::string_view a_text, std::string_view a_name)
	{
		if (a_text.starts_with(utf8_mark)) {
			a_text.remove_prefix(utf8_mark.size());
		}
		const auto line = trim(a_text.substr(0, a_text.find('\n')));
		if (!line.starts_with(prefix)) {
			return std::nullopt;
		}
		auto header = parse_fields(line.substr(prefix.size()));
		if (!header) {
			throw file_error(fmt::format("{}:1: a dump's header line that cannot be read: {}", a_name, support::escaped(line)));
		}
		return header;
	}
}
