#pragma once

#include <cstddef>
#include <cstdint>

#include "HostConventions.h"

namespace SFSE
{
	// The record a plug-in exports as "SFSEPlugin_Version". The host reads it before it runs
	// any of the plug-in's code and decides from it whether the plug-in fits the running
	// game. Its layout is the host's.
	struct PluginVersionRecord
	{
		static constexpr const char*   export_name = "SFSEPlugin_Version";
		static constexpr std::uint32_t current_data_version = 1;
		static constexpr std::size_t   text_size = 256;
		static constexpr std::size_t   compatible_versions_size = 16;

		// The bits of the two independence fields, as the host reads them.
		using address_independence_bits = SFSE::address_independence_bits;
		using structure_independence_bits = SFSE::structure_independence_bits;

		std::uint32_t data_version;
		std::uint32_t plugin_version;  // packed: major 31..24, minor 23..16, patch 15..4, build 3..0
		char          name[text_size];
		char          author[text_size];
		std::uint32_t address_independence;
		std::uint32_t structure_independence;
		std::uint32_t compatible_versions[compatible_versions_size];  // packed game versions, ending at the first 0
		std::uint32_t extender_version_required;                      // packed like a game version; 0 = any
		std::uint32_t reserved_non_breaking;
		std::uint32_t reserved_breaking;  // anything but 0 makes the plug-in version-dependent
	};

	static_assert(offsetof(PluginVersionRecord, data_version) == 0);
	static_assert(offsetof(PluginVersionRecord, plugin_version) == 4);
	static_assert(offsetof(PluginVersionRecord, name) == 8 && sizeof(PluginVersionRecord::name) == 256);
	static_assert(offsetof(PluginVersionRecord, author) == 264 && sizeof(PluginVersionRecord::author) == 256);
	static_assert(offsetof(PluginVersionRecord, address_independence) == 520);
	static_assert(offsetof(PluginVersionRecord, structure_independence) == 524);
	static_assert(offsetof(PluginVersionRecord, compatible_versions) == 528);
	static_assert(offsetof(PluginVersionRecord, extender_version_required) == 592);
	static_assert(offsetof(PluginVersionRecord, reserved_non_breaking) == 596);
	static_assert(offsetof(PluginVersionRecord, reserved_breaking) == 600);
	static_assert(sizeof(PluginVersionRecord) == 604);
}
