#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "REL/ModuleSegment.h"

namespace Patch
{
	// Reads of the running process that never fault: a wrong address library may point
	// into nothing. Windows only.

	// a_size bytes from a_address; none when any of them cannot be read.
	[[nodiscard]] std::vector<std::uint8_t> read_bytes(std::uint64_t a_address, std::size_t a_size);

	// read_bytes, and none when the bytes do not all lie in a_range.
	[[nodiscard]] std::vector<std::uint8_t> read_bytes_in(const REL::ModuleSegment& a_range, std::uint64_t a_address, std::size_t a_size);

	// The 8-byte pointer at a_address; none when it cannot be read.
	[[nodiscard]] std::optional<std::uint64_t> pointer_at(std::uint64_t a_address);
}
