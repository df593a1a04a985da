// Arbitrary bytes as a table that versionlib encode reads, whose first line may be the
// header line that dump writes. Every input must end in a header, in none, or in a
// file_error; a header that holds its format's count must come back the same through the
// line that dump writes for it. Anything else (a crash, a sanitizer report, another
// exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "DumpHeader.h"
#include "Errors.h"

namespace
{
	bool holds_its_count(const versionlib::DumpHeader& a_header)
	{
		return a_header.format == REL::database::format_5 ? a_header.slots.has_value() : a_header.offset_unit.has_value();
	}

	versionlib::Library library_of(const versionlib::DumpHeader& a_header)
	{
		versionlib::Library library;
		library.header.format = a_header.format;
		library.header.game_version = a_header.version;
		library.label = a_header.label;
		library.header.offset_unit = a_header.offset_unit.value_or(0);
		library.header.entry_count = a_header.slots.value_or(0);
		return library;
	}

	bool same(const versionlib::DumpHeader& a_left, const versionlib::DumpHeader& a_right)
	{
		return a_left.format == a_right.format && a_left.version == a_right.version && a_left.label == a_right.label &&
			   a_left.offset_unit.value_or(0) == a_right.offset_unit.value_or(0) && a_left.slots.value_or(0) == a_right.slots.value_or(0);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	versionlib::Parsed<versionlib::DumpHeader> header;
	try {
		header = versionlib::parse_dump_header({ reinterpret_cast<const char*>(a_data), a_size }, "dump.csv");
	} catch (const versionlib::file_error&) {
		return 0;
	}
	if (!header || !holds_its_count(header.value())) {
		return 0;
	}
	const auto again = versionlib::parse_dump_header(versionlib::format_dump_header(library_of(header.value())), "again.csv");
	if (!again || !same(header.value(), again.value())) {
		std::abort();
	}
	return 0;
}
