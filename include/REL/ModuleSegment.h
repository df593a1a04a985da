#pragma once

#include <cstdint>

namespace REL
{
	// A stretch of a loaded module: one of its sections, or the whole image.
	struct ModuleSegment
	{
		std::uint64_t module_base{ 0 };
		std::uint64_t address{ 0 };  // module_base + the section's virtual address
		std::uint64_t size{ 0 };     // the section's virtual size

		// Whether the a_size bytes from a_address all lie in the segment.
		[[nodiscard]] constexpr bool holds(std::uint64_t a_address, std::uint64_t a_size = 1) const noexcept
		{
			return a_address >= address && a_address - address <= size && a_size <= size - (a_address - address);
		}
	};
}
