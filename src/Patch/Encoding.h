#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Patch
{
	// The bytes that the changes write: pointers and relative branches, little-endian.

	// The a_size low bytes of a_value.
	[[nodiscard]] std::vector<std::uint8_t> little_endian(std::uint64_t a_value, std::size_t a_size);

	// An instruction at a_site of a_lead and a 32-bit displacement from its end to a_target.
	[[nodiscard]] std::vector<std::uint8_t> relative(std::initializer_list<std::uint8_t> a_lead, std::uint64_t a_site, std::uint64_t a_target);
}
