#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "REL/IDFormat.h"

namespace versionlib
{
	// The bytes before the label and after it: format number, four version words, label
	// length, offset unit, entry count.
	inline constexpr std::uint64_t header_fixed_size = 32;

	// Bit 3 of a type byte selects no mode; bit 7 scales the offset by the offset unit.
	inline constexpr std::uint8_t unhandled_type_bit = 0x08;
	inline constexpr std::uint8_t scaled_type_bit = 0x80;

	// A whole address-library file, decoded as the plug-in decodes it.
	struct Library
	{
		std::string                         path;
		REL::database::header_t             header;
		std::uint64_t                       label_length{ 0 };
		std::uint64_t                       file_size{ 0 };
		std::vector<REL::database::entry_t> entries;  // in file order
	};

	// The whole file. Throws file_error "a_path: why" when it cannot be read.
	[[nodiscard]] std::vector<std::byte> read_file(const std::string& a_path);

	// Replaces the file's content. Throws file_error when it cannot be written.
	void write_file(const std::string& a_path, std::span<const std::byte> a_bytes);

	// Decodes with the shared decoder; its fatal reports name the file and end the program.
	// A file that ends too early throws file_error.
	[[nodiscard]] Library load_library(const std::string& a_path);

	// The entries ordered by ID, or by offset; equal keys keep their file order.
	[[nodiscard]] std::vector<REL::database::entry_t> sorted_by_id(std::vector<REL::database::entry_t> a_entries);
	[[nodiscard]] std::vector<REL::database::entry_t> sorted_by_offset(std::vector<REL::database::entry_t> a_entries);
}
