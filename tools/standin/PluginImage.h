#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "SFSE/PluginVersionRecord.h"

// What the host reads from a plug-in file before it runs any of its code.

namespace host
{
	struct VersionData
	{
		std::optional<SFSE::PluginVersionRecord> record;
		std::string_view                         missing;  // why there is no record
	};

	// Opens the file as an image resource (mapped, nothing of it run), checks that it is a
	// 64-bit DLL and copies the record that its export "SFSEPlugin_Version" names. Throws
	// std::runtime_error when the file cannot be opened.
	[[nodiscard]] VersionData read_version_data(const std::filesystem::path& a_dll);
}
