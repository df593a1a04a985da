#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace Patch
{
	// The game's code as it was read: the address of its first byte and its bytes, up to
	// the end of the game's code or as far as it could be read. Platform-neutral.
	struct CodeWindow
	{
		std::uint64_t                 address{ 0 };
		std::span<const std::uint8_t> bytes;

		[[nodiscard]] bool holds(std::uint64_t a_address) const noexcept { return a_address >= address && a_address - address < bytes.size(); }

		// The bytes from a_address, which the window holds, to its end.
		[[nodiscard]] std::span<const std::uint8_t> from(std::uint64_t a_address) const noexcept { return bytes.subspan(a_address - address); }
	};

	// An instruction through which the code reaches into a range of bytes past its first.
	struct Entry
	{
		std::uint64_t instruction{ 0 };  // its address
		bool          runs_on{ false };  // it lies across the range's first byte, rather than branching into the range
	};

	// How many instructions the search below decodes at most: far more than a function's
	// branches lead through before they return, and little time.
	inline constexpr std::size_t max_followed_instructions = 16384;

	// The first instruction, among those the decoder can follow from a_starts, that leads
	// into [a_first, a_end) past a_first: by a relative branch (a call's target is checked,
	// but not followed), or by lying across a_first. Each path goes on at the next
	// instruction and into every jump's target that a_code holds, and ends at a return, a
	// jump, int3, bytes that are no instruction, the window's end, or an instruction seen
	// before; the search ends after max_followed_instructions. None when no path leads in.
	[[nodiscard]] std::optional<Entry> find_entry_into(const CodeWindow& a_code, std::span<const std::uint64_t> a_starts, std::uint64_t a_first, std::uint64_t a_end);
}
