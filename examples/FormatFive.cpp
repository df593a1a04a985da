#include <cstdint>

#include <Moravelquintarde/REL/ID.h>
#include <Moravelquintarde/REL/Module.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/SFSE/Logger.h>

// A plug-in for today's game alone: its record states address-library format 5, so the
// host loads it on builds from 1.15.216 on and refuses it before, and its one ID is a
// format-5 ID.

namespace
{
	// The player global's ID in the stand-in game's format-5 numbering.
	constexpr std::uint64_t  player_pointer_id = 402211;
	constexpr REL::AddressId player_pointer{ player_pointer_id };
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	const auto& game = REL::game_module();
	SFSE::log::info("game {}: ID {} is the executable's base + 0x{:X}", game.version(), player_pointer_id, player_pointer.address() - game.base());
	return true;
}
