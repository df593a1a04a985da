#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "REL/ID.h"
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
	[[nodiscard]] std::vector<std::byte> encode(std::span<const REL::database::entry_t> a_entries, REL::Version a_gameVersion, const std::string& a_label, std::uint32_t a_offsetUnit);

	// The type byte encode picks for a pair that follows the given one (0, 0 for the first).
	[[nodiscard]] std::uint8_t smallest_type(REL::database::entry_t a_previous, REL::database::entry_t a_current, std::uint32_t a_offsetUnit);
}
