#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Parsed.h"

namespace versionlib
{
	// An offset as a crash log or a user writes it: hexadecimal with or without "0x", or
	// "MODULE+HEX" of any module name, the digits again with or without "0x".
	[[nodiscard]] Parsed<std::uint64_t> parse_address(std::string_view a_text);

	// The module that an address which parse_address takes names, as its file name: the text
	// before its '+', without a folder and without the brackets or quotes that open it in a
	// crash log ("(C:\Games\Starfield.exe+0x12" names "Starfield.exe"); none for a plain
	// number. With a module, the number is an offset into it, never an absolute address.
	[[nodiscard]] std::optional<std::string_view> module_of(std::string_view a_address) noexcept;

	// An address of a line, as it is spelled there, and its offset.
	struct FoundAddress
	{
		std::string_view text;
		std::uint64_t    offset{ 0 };
	};

	// The first address that a line of a crash log holds: a "MODULE+0xHEX" or "MODULE+HEX"
	// anywhere in it whose digits fit 64 bits (without "0x" the digits must end the word),
	// or else the whole line as an offset. parse_address takes the text found and gives its
	// offset.
	[[nodiscard]] Parsed<FoundAddress> find_address(std::string_view a_line);
}
