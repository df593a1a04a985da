#pragma once

#include <filesystem>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "Host.h"
#include "REL/Version.h"
#include "SFSE/PluginVersionRecord.h"

// One build of the stand-in game, made for a scenario as a player's game folder holds it:
// a copy of the game whose version resource names the build, the Steam library and the
// plug-in beside it, and the build's address-library file in the host's plug-ins folder.

namespace host
{
	struct GameBuild
	{
		using RecordEdit = std::function<void(SFSE::PluginVersionRecord&)>;

		REL::Version   version;
		bool           with_library{ true };
		const wchar_t* plugin_source{ plugin_file };  // the file that is put there as the plug-in
		RecordEdit     edit_record{};                 // made in the plug-in's copy
	};

	// Fills the folder and returns the path of its game.
	[[nodiscard]] std::filesystem::path install_game_build(const std::filesystem::path& a_folder, const GameBuild& a_build);

	// Copies a file over one that may be there.
	void replace_file(const std::filesystem::path& a_from, const std::filesystem::path& a_to);

	// A copy of the stand-in game whose version resource names the build.
	void copy_game(const std::filesystem::path& a_game, const std::filesystem::path& a_copy, const REL::Version& a_version);

	// Where the host and the plug-in look for the build's address-library file in a game
	// folder: SFSE::address_library_path under it.
	[[nodiscard]] std::filesystem::path library_file(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform);

	// The names under which place_library puts the library: the one the plug-in reads on the
	// platform and the one the host requires on every platform, once where they agree.
	[[nodiscard]] std::vector<std::filesystem::path> library_files(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform);

	// Writes the file, and the folders it lies in.
	void write_file(const std::filesystem::path& a_path, std::span<const std::byte> a_bytes);

	// Puts the library in the folder under each of its names.
	void place_library(const std::filesystem::path& a_folder, const REL::Version& a_version, Platform a_platform, std::span<const std::byte> a_bytes);
}
