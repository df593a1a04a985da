// Arbitrary bytes as a line of a crash log that versionlib where reads from standard input,
// and as an address given on its command line. Whatever address find_address finds in the
// line, parse_address must take and read as the same offset, the address must lie in the
// line and its module in the address; anything else (a crash, a sanitizer report, an
// exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "Address.h"

namespace
{
	bool within(std::string_view a_part, std::string_view a_whole)
	{
		const std::less_equal<const char*> at_or_before;
		return at_or_before(a_whole.data(), a_part.data()) && at_or_before(a_part.data() + a_part.size(), a_whole.data() + a_whole.size());
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	const std::string_view line{ reinterpret_cast<const char*>(a_data), a_size };
	(void)versionlib::parse_address(line);
	const auto found = versionlib::find_address(line);
	if (!found) {
		return 0;
	}
	const auto& address = found.value();
	const auto  parsed = versionlib::parse_address(address.text);
	if (!parsed || parsed.value() != address.offset) {
		std::abort();
	}
	if (!within(address.text, line)) {
		std::abort();
	}
	// The module that where checks against the game's is named within the address.
	if (const auto module = versionlib::module_of(address.text); module && !within(*module, address.text)) {
		std::abort();
	}
	return 0;
}
