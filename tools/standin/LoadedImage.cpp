#include "LoadedImage.h"

#include <cstring>

#include "REL/PeLayout.h"

namespace standin
{
	namespace
	{
		namespace pe = REL::pe;

		std::uint32_t u32_at(const std::uint8_t* a_at) noexcept
		{
			std::uint32_t value = 0;
			std::memcpy(&value, a_at, sizeof(value));
			return value;
		}
	}

	std::span<std::uint8_t> loaded_image(void* a_base) noexcept
	{
		const auto base = static_cast<std::uint8_t*>(a_base);
		const auto optional_header = u32_at(base + pe::new_header_offset_field) + pe::signature_size + pe::file_header::size;
		return { base, u32_at(base + optional_header + pe::optional_header::size_of_image) };
	}
}
