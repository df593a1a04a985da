// A module with the framework's database of its own, as every plug-in has: two copies of it
// in one process stand for two plug-ins. Its record is writable, so that a test can state
// any format through it.
#include <cstddef>

#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/HostConventions.h"
#include "SFSE/OwnVersionRecord.h"
#include "support/Fatal.h"

extern "C"
{
	__declspec(dllexport) constinit SFSE::PluginVersionRecord SFSEPlugin_Version{
		.data_version = SFSE::PluginVersionRecord::current_data_version,
		.plugin_version = 0,
		.name = "id_probe",
		.author = "",
		.address_independence = SFSE::PluginVersionRecord::address_independence_bits::address_library_format_2,
		.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::no_structures,
		.compatible_versions = {},
		.extender_version_required = 0,
		.reserved_non_breaking = 0,
		.reserved_breaking = 0,
	};
}

// The module's database, loaded on first use: its table and the number of entries. Each
// entry is a boundary, as a plug-in's are.
extern "C" __declspec(dllexport) std::size_t probe_table(const REL::database::entry_t** a_table)
{
	return support::fail_on_exception([&] {
		REL::IDDatabase::state_library_location(&SFSE::address_library_path);
		const auto table = REL::IDDatabase::instance().table();
		*a_table = table.data();
		return table.size();
	});
}

// The formats the module's record states, through a pointer: a function of C linkage
// returns no C++ type.
extern "C" __declspec(dllexport) void probe_stated_formats(REL::StatedFormats* a_formats)
{
	*a_formats = support::fail_on_exception([] { return SFSE::stated_formats(); });
}

// A place's address minus the game's base, resolved by the module's database for the
// formats its record states and at the host's place for the library, as SFSE::Init hands
// them down.
extern "C" __declspec(dllexport) std::uint64_t probe_place_offset(const REL::AddressId* a_place)
{
	return support::fail_on_exception([&] {
		REL::IDDatabase::state_formats(SFSE::stated_formats());
		REL::IDDatabase::state_library_location(&SFSE::address_library_path);
		return a_place->address() - REL::game_module().base();
	});
}
