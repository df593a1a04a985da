#pragma once

#include <cstdint>
#include <span>

namespace Patch
{
	// The writes of the patching layer into the running game, each between a change of the
	// pages' protection and its restoration. Each answers the system's error code when the
	// pages could not be made writable (nothing is written then), 0 when the write was made.
	// Windows only.

	// Bytes of code that other threads may be running, as SFSE/CodeWrite.h stores them, then
	// the instruction cache flushed.
	[[nodiscard]] std::uint32_t write_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes);

	// An 8-byte code pointer in data, aligned or not, stored at once.
	[[nodiscard]] std::uint32_t write_pointer(std::uint64_t a_slot, std::uint64_t a_value);
}
