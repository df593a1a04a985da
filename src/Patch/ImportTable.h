#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace Patch
{
	// The entry of a loaded PE32+ image's import address table through which it calls
	// a_function of a_dll: its RVA, or none when the image has no such import by name.
	// a_image is the whole image as the loader laid it out (RVAs index into it); the DLL's
	// name is compared without regard to case, the function's exactly. Every table is
	// read only inside a_image. Platform-neutral.
	[[nodiscard]] std::optional<std::uint64_t> find_import_entry(std::span<const std::uint8_t> a_image, std::string_view a_dll, std::string_view a_function) noexcept;
}
