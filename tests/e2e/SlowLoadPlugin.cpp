// A plug-in whose load entry sleeps for a second and a half: what a bound on the load
// entry's time must fail, on a crowded machine too. Built twice: as SlowLoadPlugin it asks
// the host for nothing; as QueryThenSleepPlugin (MQ_QUERY_FIRST) it queries the host's
// messaging first, as SFSE::Init does, so that the sleep comes after what the host sees as
// Init's end.
#include <windows.h>

#include "SFSE/Interfaces.h"
#include "SFSE/PluginVersionRecord.h"

extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version{
	.data_version = SFSE::PluginVersionRecord::current_data_version,
	.plugin_version = 0x01000000,
	.name = MQ_PLUGIN_NAME,
	.author = "Moravelquintarde's tests",
	.address_independence = SFSE::PluginVersionRecord::address_independence_bits::signatures,
	.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::no_structures,
	.compatible_versions = {},
	.extender_version_required = 0,
	.reserved_non_breaking = 0,
	.reserved_breaking = 0,
};

namespace
{
	constexpr DWORD sleep_ms = 1500;
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_interface)
{
#ifdef MQ_QUERY_FIRST
	(void)a_interface->query_interface(SFSE::MessagingInterface::id);
#else
	(void)a_interface;
#endif
	::Sleep(sleep_ms);
	return true;
}
