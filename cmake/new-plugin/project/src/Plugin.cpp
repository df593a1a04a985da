#include <cstdint>

#include <Moravelquintarde/REL/ID.h>
#include <Moravelquintarde/REL/Module.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/SFSE/Interfaces.h>
#include <Moravelquintarde/SFSE/Logger.h>
#include <Moravelquintarde/support/Fatal.h>

// The plug-in's load entry and its listener of the host's messages. Its record states both
// address-library formats (CMakeLists.txt), so that one DLL loads on the builds before and
// from 1.15.216 on; a place in the game is then named by one ID for each format,
// REL::AddressId{ REL::IdPair{ .format_2 = ..., .format_5 = ... } }.

namespace
{
	// The host's messages come from the sender "SFSE"; message 0 says that every plug-in is
	// loaded, the moment to change the game's code (Patch::install).
	constexpr const char*   host_sender = "SFSE";
	constexpr std::uint32_t post_load_message = 0;

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			SFSE::log::info("every plug-in is loaded");
		}
	}
}

// SFSE::Init comes first: it describes the game, loads the address library of the running
// build, reads this plug-in's record and opens its log in Documents\My Games\Starfield\SFSE\Logs,
// whose first line is the plug-in's name and version. It ends the game with a message box on
// anything it cannot live with.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		SFSE::log::info("game {} with address library format {}", REL::game_module().version(), REL::IDDatabase::instance().format());
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the plug-in waits for none");
		}
	});
	return true;
}
