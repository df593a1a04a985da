#include "Address.h"

#include <algorithm>
#include <cctype>

#include "Numbers.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		constexpr char             module_separator = '+';
		constexpr std::size_t      hex_prefix_size = 2;  // "0x" or "0X"
		constexpr std::string_view folder_separators = "\\/";
		constexpr std::string_view openers = "([{<\"'";  // what a crash log may put before a module's name

		bool is_hex_digit(char a_char)
		{
			return std::isxdigit(static_cast<unsigned char>(a_char)) != 0;
		}

		// A letter, a digit or '_': bare digits followed by one are part of a word such as
		// "C+deadline", not an offset.
		bool continues_word(char a_char)
		{
			return std::isalnum(static_cast<unsigned char>(a_char)) != 0 || a_char == '_';
		}

		bool is_blank(char a_char)
		{
			return a_char == ' ' || a_char == '\t' || a_char == '\r';
		}

		// The offset's spelling right after a module separator: "0x" and the digits that
		// follow, or bare digits that end the word; empty when neither is there.
		std::string_view offset_spelling(std::string_view a_after)
		{
			const auto digits_from = [&](std::size_t a_start) {
				const auto rest = a_after.substr(a_start);
				const auto end = std::ranges::find_if_not(rest, is_hex_digit);
				return static_cast<std::size_t>(end - rest.begin());
			};
			if (a_after.starts_with("0x") || a_after.starts_with("0X")) {
				if (const auto count = digits_from(hex_prefix_size); count > 0) {
					return a_after.substr(0, hex_prefix_size + count);
				}
			}
			const auto count = digits_from(0);
			const bool ends_word = count == a_after.size() || !continues_word(a_after[count]);
			return count > 0 && ends_word ? a_after.substr(0, count) : std::string_view{};
		}
	}

	Parsed<std::uint64_t> parse_address(std::string_view a_text)
	{
		if (const auto at = a_text.rfind(module_separator); at != std::string_view::npos) {
			return parse_offset(a_text.substr(at + 1));
		}
		return parse_offset(a_text);
	}

	std::optional<std::string_view> module_of(std::string_view a_address) noexcept
	{
		const auto at = a_address.rfind(module_separator);
		if (at == std::string_view::npos) {
			return std::nullopt;
		}
		auto name = a_address.substr(0, at);
		if (const auto folder = name.find_last_of(folder_separators); folder != std::string_view::npos) {
			name.remove_prefix(folder + 1);
		}
		name.remove_prefix(std::min(name.find_first_not_of(openers), name.size()));
		return name;
	}

	Parsed<FoundAddress> find_address(std::string_view a_line)
	{
		for (auto at = a_line.find(module_separator); at != std::string_view::npos; at = a_line.find(module_separator, at + 1)) {
			// A module has a name.
			if (at == 0 || is_blank(a_line[at - 1])) {
				continue;
			}
			const auto spelling = offset_spelling(a_line.substr(at + 1));
			// More digits than 64 bits hold spell no address.
			const auto offset = spelling.empty() ? Parsed<std::uint64_t>{} : parse_offset(spelling);
			if (!offset) {
				continue;
			}
			auto start = at;
			while (start > 0 && !is_blank(a_line[start - 1])) {
				--start;
			}
			return FoundAddress{ a_line.substr(start, at + 1 + spelling.size() - start), offset.value() };
		}
		const auto text = trim(a_line);
		const auto offset = parse_offset(text);
		return offset ? Parsed<FoundAddress>{ FoundAddress{ text, offset.value() } } : Parsed<FoundAddress>{};
	}
}
