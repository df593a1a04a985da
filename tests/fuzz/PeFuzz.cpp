// Arbitrary bytes as the PE image that versionlib reads: the game executable's size and
// version (verify --exe), a plug-in's exported record and its notices (plugin). Every input must end in
// the facts or a pe_error; anything else (a crash, a sanitizer report, another exception,
// an input that takes more than a moment) is a finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PeImage.h"
#include "SFSE/PluginVersionRecord.h"

namespace
{
	constexpr std::uint32_t notices_type = 10;  // RCDATA
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	const std::span bytes{ reinterpret_cast<const std::byte*>(a_data), a_size };
	try {
		(void)peimage::read_pe_facts(bytes);
	} catch (const peimage::pe_error&) {
	}
	try {
		(void)peimage::read_dll_export(bytes, SFSE::PluginVersionRecord::export_name, sizeof(SFSE::PluginVersionRecord));
	} catch (const peimage::pe_error&) {
	}
	try {
		(void)peimage::read_resource(bytes, notices_type, u"NOTICES");
	} catch (const peimage::pe_error&) {
	}
	return 0;
}
