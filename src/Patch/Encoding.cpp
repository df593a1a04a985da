#include "Encoding.h"

namespace Patch
{
	std::vector<std::uint8_t> little_endian(std::uint64_t a_value, std::size_t a_size)
	{
		std::vector<std::uint8_t> bytes;
		for (std::size_t i = 0; i < a_size; ++i) {
			bytes.push_back(static_cast<std::uint8_t>(a_value >> (8 * i)));
		}
		return bytes;
	}

	std::vector<std::uint8_t> relative(std::initializer_list<std::uint8_t> a_lead, std::uint64_t a_site, std::uint64_t a_target)
	{
		std::vector<std::uint8_t> bytes{ a_lead };
		const auto                displacement = little_endian(a_target - (a_site + a_lead.size() + sizeof(std::int32_t)), sizeof(std::int32_t));
		bytes.insert(bytes.end(), displacement.begin(), displacement.end());
		return bytes;
	}
}
