// Arbitrary bytes as the table of pairs that versionlib encode reads. Every input must end
// in rows or a file_error naming a line; anything else is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Errors.h"
#include "Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	try {
		(void)versionlib::parse_table({ reinterpret_cast<const char*>(a_data), a_size }, "pairs.csv");
	} catch (const versionlib::file_error&) {
	}
	return 0;
}
