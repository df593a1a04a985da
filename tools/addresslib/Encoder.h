#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "REL/IDFormat.h"
#include "REL/Version.h"

namespace addresslib
{
	// One pair to write. The type byte fixes the modes (bits 0-2 the ID's, 4-6 the offset's,
	// bit 7 scaled); without one the encoder picks the modes with the smallest operands.
	struct Entry
	{
		std::uint64_t               id{ 0 };
		std::uint64_t               offset{ 0 };
		std::optional<std::uint8_t> type;
	};

	struct File
	{
		REL::Version       game_version;
		std::string        label;
		std::uint32_t      offset_unit{ 1 };
		std::vector<Entry> entries;
	};

	// The bytes of a format-2 file that decodes to the entries, in their order. Throws
	// std::invalid_argument when a given type byte cannot express its entry (an operand too
	// wide, mode 1 without a step of one, bit 3 set, a scaled offset that is not a multiple
	// of the unit) or when the label or the entry count does not fit 32 bits.
	[[nodiscard]] std::vector<std::byte> encode(const File& a_file);

	// The same with the smallest operands for every pair.
	[[nodiscard]] std::vector<std::byte> encode(std::span<const REL::database::entry_t> a_entries, REL::Version a_game_version, const std::string& a_label, std::uint32_t a_offset_unit);

	// A format-5 file: slot i holds the offset of ID i, 0 where the ID does not exist.
	struct SlotFile
	{
		REL::Version               game_version;
		std::string                label;
		std::vector<std::uint32_t> slots;
	};

	// The bytes of a format-5 file, the label padded with zeros to its 64 bytes. Throws
	// std::invalid_argument when the label's 64 bytes would hold no zero byte, which ends
	// its text, or the slots outnumber 32 bits.
	[[nodiscard]] std::vector<std::byte> encode(const SlotFile& a_file);

	// The slots that hold the pairs, as many as the largest ID needs. Throws
	// std::invalid_argument for a pair that no slot can hold: ID 0 (slot 0 holds 0), an ID
	// that repeats, an offset of 0 (which means no ID) or of more than 32 bits, an ID past
	// the largest slot count.
	[[nodiscard]] std::vector<std::uint32_t> slots_for(std::span<const REL::database::entry_t> a_entries);

	// How many slots the pairs need: one more than the largest ID, 0 without pairs. Throws
	// std::invalid_argument for an ID past the largest slot count.
	[[nodiscard]] std::uint64_t slot_count_for(std::span<const REL::database::entry_t> a_entries);

	// The bytes of the format-5 file of slots_for(a_entries), written in place: the slots
	// are never held twice. A larger a_least_slots adds slots that hold 0 at the end, as
	// the file that the pairs came from had. Throws as slots_for and encode do.
	[[nodiscard]] std::vector<std::byte> encode_slots(std::span<const REL::database::entry_t> a_entries, REL::Version a_game_version, const std::string& a_label, std::uint64_t a_least_slots = 0);

	// The type byte encode picks for a pair that follows the given one (0, 0 for the first).
	[[nodiscard]] std::uint8_t smallest_type(REL::database::entry_t a_previous, REL::database::entry_t a_current, std::uint32_t a_offset_unit);
}
