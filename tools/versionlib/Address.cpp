#include "Address.h"

#include <algorithm>
#include <cctype>

#include "Text.h"

namespace versionlib
{
	namespace
	{
		constexpr std::string_view module_separator = "+0x";

		// The hexadecimal digits at the start of a_text.
		std::string_view leading_hex(std::string_view a_text)
		{
			const auto end = std::ranges::find_if_not(a_text, [](char a_char) { return std::isxdigit(static_cast<unsigned char>(a_char)) != 0; });
			return a_text.substr(0, static_cast<std::size_t>(end - a_text.begin()));
		}

		bool is_blank(char a_char)
		{
			return a_char == ' ' || a_char == '\t' || a_char == '\r';
		}
	}

	Parsed<std::uint64_t> parse_address(std::string_view a_text)
	{
		if (const auto at = a_text.rfind(module_separator); at != std::string_view::npos) {
			const auto digits = a_text.substr(at + module_separator.size());
			return digits.empty() ? Parsed<std::uint64_t>{} : parse_offset(digits);
		}
		return parse_offset(a_text);
	}

	Parsed<FoundAddress> find_address(std::string_view a_line)
	{
		for (auto at = a_line.find(module_separator); at != std::string_view::npos; at = a_line.find(module_separator, at + 1)) {
			const auto digits = leading_hex(a_line.substr(at + module_separator.size()));
			// More digits than 64 bits hold spell no address.
			const auto offset = digits.empty() ? Parsed<std::uint64_t>{} : parse_offset(digits);
			if (!offset) {
				continue;
			}
			auto start = at;
			while (start > 0 && !is_blank(a_line[start - 1])) {
				--start;
			}
			return FoundAddress{ a_line.substr(start, at + module_separator.size() + digits.size() - start), offset.value() };
		}
		const auto text = trim(a_line);
		const auto offset = parse_offset(text);
		return offset ? Parsed<FoundAddress>{ FoundAddress{ text, offset.value() } } : Parsed<FoundAddress>{};
	}
}
