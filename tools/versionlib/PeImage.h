#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace versionlib
{
	// What verify needs from a game executable, read from the file's bytes so that it works
	// on every platform.
	struct PeFacts
	{
		std::uint32_t                 size_of_image{ 0 };
		std::optional<std::u16string> product_version;  // the text, without a terminator
	};

	// Thrown for bytes that are not a PE image or whose headers point outside the file.
	struct pe_error : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	// SizeOfImage from the optional header, and ProductVersion from the version resource's
	// string table 040904B0, as the plug-in reads the game's version.
	[[nodiscard]] PeFacts read_pe_facts(std::span<const std::byte> a_image);
}
