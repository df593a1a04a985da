#include <cstdint>

#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "SFSE/Logger.h"

// The whole of a plug-in beside what mq_add_plugin supplies: its load entry. SFSE::Init
// comes first; it describes the game, loads the address library, reads this plug-in's
// record and opens its log, "ExamplePlugin.log", and ends the game with a message box on
// anything it cannot live with. After it, IDs resolve to addresses in the running game.

namespace
{
	// The game global that holds the player object.
	constexpr std::uint64_t player_pointer_id = 865059;
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	const auto& game = REL::game_module();
	const auto  address = REL::AddressId{ player_pointer_id }.address();
	SFSE::log::emit(SFSE::log::level::info, "game {}: ID {} is the executable's base + 0x{:X}", game.version(), player_pointer_id, address - game.base());
	return true;
}
