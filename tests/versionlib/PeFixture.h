#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test
{
	// A minimal executable image: headers, one .rsrc section and, if asked, a version
	// resource whose string table holds ProductName and ProductVersion.
	struct PeOptions
	{
		std::uint16_t                 magic{ 0x20B };  // PE32+; 0x10B for PE32
		std::uint32_t                 size_of_image{ 0x2000 };
		std::optional<std::u16string> product_version{ u"1.2.3.4" };
		std::u16string                string_table{ u"040904B0" };
	};

	std::vector<std::byte> build_pe(const PeOptions& a_options);
}
