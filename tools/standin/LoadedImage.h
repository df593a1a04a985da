#pragma once

#include <cstdint>
#include <span>

namespace standin
{
	// A module as the loader laid it out, from its base to the end that its headers give
	// (SizeOfImage), so that RVAs index into it. a_base: a module's base, which the loader
	// has checked to be a PE32+ image.
	[[nodiscard]] std::span<std::uint8_t> loaded_image(void* a_base) noexcept;
}
