#pragma once

#include <cstddef>
#include <cstdint>

// The record the host reads from the plug-in's export "SFSEPlugin_Version" before it
// calls the load entry. Its layout is the host's; everything from offset 528 on is
// zero in this plug-in.
struct PluginVersionRecord
{
	static constexpr std::uint32_t current_format = 1;

	std::uint32_t format_version;
	std::uint32_t plugin_version;  // packed: major 31..24, minor 23..16, patch 15..4, build 3..0
	char          name[256];
	char          author[256];
	std::uint32_t host_word_520;
	std::uint32_t host_word_524;
	std::uint32_t compatible_versions[16];
	std::uint32_t host_words_592[3];
};

static_assert(offsetof(PluginVersionRecord, format_version) == 0);
static_assert(offsetof(PluginVersionRecord, plugin_version) == 4);
static_assert(offsetof(PluginVersionRecord, name) == 8 && sizeof(PluginVersionRecord::name) == 256);
static_assert(offsetof(PluginVersionRecord, author) == 264 && sizeof(PluginVersionRecord::author) == 256);
static_assert(offsetof(PluginVersionRecord, host_word_520) == 520);
static_assert(offsetof(PluginVersionRecord, host_word_524) == 524);
static_assert(offsetof(PluginVersionRecord, compatible_versions) == 528);
static_assert(sizeof(PluginVersionRecord) == 604);
