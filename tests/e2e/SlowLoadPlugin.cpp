// A plug-in whose load entry sleeps for a second and a half and asks the host for nothing:
// what a bound on the load entry's time must fail, on a crowded machine too.
#include <windows.h>

#include "SFSE/PluginVersionRecord.h"

extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version{
	.data_version = SFSE::PluginVersionRecord::current_data_version,
	.plugin_version = 0x01000000,
	.name = "SlowLoadPlugin",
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

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*)
{
	::Sleep(sleep_ms);
	return true;
}
