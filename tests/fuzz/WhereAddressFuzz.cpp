// Arbitrary bytes as a line of a crash log that versionlib where reads from standard input,
// and as an address given on its command line. Whatever address find_address finds in the
// line, parse_address must take and read as the same offset, and the address must lie in
// the line; anything else (a crash, a sanitizer report, an exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "Address.h"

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
	const std::less_equal<const char*> at_or_before;
	if (!at_or_before(line.data(), address.text.data()) || !at_or_before(address.text.data() + address.text.size(), line.data() + line.size())) {
		std::abort();
	}
	return 0;
}
