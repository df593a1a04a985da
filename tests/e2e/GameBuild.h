#pragma once

#include <filesystem>
#include <functional>

#include "Host.h"
#include "REL/Version.h"
#include "SFSE/PluginVersionRecord.h"

// One build of the stand-in game, made for a scenario as a player's game folder holds it:
// a copy of the game whose version resource names the build, the Steam library and the
// plug-in beside it, and the build's address-library file under Data\SFSE\Plugins.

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
}
