// A plug-in that finds its places by pattern: its record states signatures and no address
// library format. The record is writable, so that a test can state other bits through it.
#include <cstdint>

#include "REL/ID.h"
#include "SFSE/API.h"
#include "SFSE/PluginVersionRecord.h"
#include "support/Fatal.h"

extern "C"
{
	__declspec(dllexport) constinit SFSE::PluginVersionRecord SFSEPlugin_Version{
		.data_version = SFSE::PluginVersionRecord::current_data_version,
		.plugin_version = 0x01020000,
		.name = "signatures_probe",
		.author = "",
		.address_independence = SFSE::PluginVersionRecord::address_independence_bits::signatures,
		.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::no_structures,
		.compatible_versions = {},
		.extender_version_required = 0,
		.reserved_non_breaking = 0,
		.reserved_breaking = 0,
	};
}

extern "C" __declspec(dllexport) void probe_init(const SFSE::LoadInterface* a_load)
{
	SFSE::Init(a_load);
}

// The plug-in's uses of the address library, each within the boundary as a plug-in's are.
extern "C" __declspec(dllexport) std::uintptr_t probe_address(std::uint64_t a_id)
{
	return support::fail_on_exception([&] { return REL::AddressId{ a_id }.address(); });
}

extern "C" __declspec(dllexport) std::uintptr_t probe_find_pair(std::uint64_t a_format_2, std::uint64_t a_format_5)
{
	return support::fail_on_exception([&] { return REL::AddressId{ REL::IdPair{ a_format_2, a_format_5 } }.find_address().value_or(0); });
}

extern "C" __declspec(dllexport) std::size_t probe_database()
{
	return support::fail_on_exception([] { return REL::IDDatabase::instance().table().size(); });
}
