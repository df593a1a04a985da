/*
 * Copies the bytes in order, replacing those outside the printable range and the backslash with
 * four-character escapes.
 */
#include "support/EscapedText.h"

#include <fmt/format.h>

namespace support
{
	namespace
	{
		constexpr char first_printable = 0x20;
		constexpr char last_printable = 0x7E;
		constexpr char escape = '\\';
	}

	std::string escaped(std::string_view a_bytes)
	{
		std::string text;
		for (const auto c : a_bytes) {
			if (c >= first_printable && c <= last_printable && c != escape) {
				text.push_back(c);
			} else {
				// The cast keeps a byte above 0x7F from being formatted as a negative number: 0xE9
				// gives \xE9.
				text += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
			}
		}
		return text;
	}
}
