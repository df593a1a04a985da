#pragma once

#include <cstdint>

namespace SFSE::detail
{
	struct SearchBounds
	{
		std::uint64_t lower;
		std::uint64_t upper;
	};

	// Where the search for an arena near a_origin starts and stops: 2 GiB either side,
	// rounded inwards to the granularity, clamped to the address space.
	[[nodiscard]] SearchBounds search_bounds(std::uint64_t a_origin, std::uint64_t a_granularity) noexcept;
}
