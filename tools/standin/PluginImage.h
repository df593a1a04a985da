#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "SFSE/PluginVersionRecord.h"

// What the host reads from a plug-in file before it runs any of its code.

namespace host
{
	struct VersionData
	{
		std::optional<SFSE::PluginVersionRecord> record;
		std::string                              missing;  // why there is no record
	};

	// Reads the file (nothing of it run), checks that it is a 64-bit DLL and copies the record
	// that its export "SFSEPlugin_Version" names, as the loader maps it. A record that is
	// forwarded to another module is missing, and says so. Throws std::runtime_error when the
	// file cannot be read.
	[[nodiscard]] VersionData read_version_data(const std::filesystem::path& a_dll);
}
