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
	// Format 2: the bytes before the label and after it: format number, four version words,
	// label length, offset unit, entry count.
	inline constexpr std::uint64_t header_fixed_size = 32;

	// Format 2: the widest entry, a type byte and two 8-byte operands.
	inline constexpr std::uint64_t widest_entry = 1 + 2 * sizeof(std::uint64_t);

	// Format 5: the slots follow the header, one 32-bit offset each.
	inline constexpr std::uint64_t slot_size = sizeof(std::uint32_t);

	// A whole address-library file, decoded as the plug-in decodes it.
	struct Library
	{
		std::string             path;
		REL::database::header_t header;
		std::uint64_t           label_length{ 0 };  // format 2
		// Every byte of the label as the file holds it, where the header keeps what the plug-in
		// reads: format 2 all of its length, format 5 its field up to its last byte that is not
		// 0, bytes after a 0 among them.
		std::string                         label;
		std::uint64_t                       file_size{ 0 };
		std::vector<REL::database::entry_t> entries;  // format 2 in file order; format 5 the slots that hold an offset

		[[nodiscard]] bool has_slots() const noexcept { return header.format == REL::database::format_5; }
	};

	// The whole file. Throws file_error "a_path: why" when it cannot be read, with the
	// system's reason, and for what is not a regular file (a pipe, a device, a folder).
	[[nodiscard]] std::vector<std::byte> read_file(const std::string& a_path);

	// The start of an address-library file that its header can need, and the file's size:
	// a file far longer than its header's count is not read to its end.
	struct LibraryBytes
	{
		std::vector<std::byte> bytes;
		std::uint64_t          file_size{ 0 };
	};

	// Throws as read_file does, and for a DLL or an executable, named as such.
	[[nodiscard]] LibraryBytes read_library_bytes(const std::string& a_path);

	// Replaces the file through a temporary file beside it, so that a failed write leaves it
	// as it was. An existing a_path must be a regular file. Throws file_error.
	void write_file(const std::string& a_path, std::span<const std::byte> a_bytes);

	// Whether both paths name one existing file, through whatever spelling or link.
	[[nodiscard]] bool same_file(const std::string& a_first, const std::string& a_second);

	// Reads a file of either format with the shared reader. Throws file_error "a_path: why"
	// for a file that the reader refuses or that ends too early.
	[[nodiscard]] Library load_library(const std::string& a_path);

	// The slots that hold an offset, as IDs (the slot's index) and offsets, in ID order.
	[[nodiscard]] std::vector<REL::database::entry_t> present_slots(std::span<const std::uint32_t> a_slots);

	// Orders entries and keys by one member, for the iterator form of equal_range.
	struct KeyOrder
	{
		std::uint64_t REL::database::entry_t::*member;

		bool operator()(const REL::database::entry_t& a_entry, std::uint64_t a_key) const noexcept { return a_entry.*member < a_key; }
		bool operator()(std::uint64_t a_key, const REL::database::entry_t& a_entry) const noexcept { return a_key < a_entry.*member; }
	};

	// The entries ordered by ID, or by offset from the base (those below it first); equal
	// keys keep their file order.
	[[nodiscard]] std::vector<REL::database::entry_t> sorted_by_id(std::vector<REL::database::entry_t> a_entries);
	[[nodiscard]] std::vector<REL::database::entry_t> sorted_by_offset(std::vector<REL::database::entry_t> a_entries);
}
