#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "REL/Version.h"

namespace bench
{
	// The offset unit of the generated files: code is laid out on 8-byte steps.
	inline constexpr std::uint32_t offset_unit = 8;

	// The bytes of an address-library file shaped like the ones players install: IDs
	// ascending by small steps with the odd neighbouring pair out of order, offsets
	// ascending by small deltas, most of them on the offset unit, now and then an entry
	// written with absolute operands. The same count and version give the same bytes.
	[[nodiscard]] std::vector<std::byte> realistic_library(std::size_t a_count, REL::Version a_version);

	// The game version that a benchmark's file of a_count entries carries, so that each
	// size has a mapping name of its own.
	[[nodiscard]] REL::Version version_for(std::size_t a_count) noexcept;
}
