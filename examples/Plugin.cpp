#include <array>
#include <cstdint>

#include <Moravelquintarde/Patch/Install.h>
#include <Moravelquintarde/REL/ID.h>
#include <Moravelquintarde/REL/Module.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/SFSE/Logger.h>
#include <Moravelquintarde/support/Fatal.h>

// A plug-in for both eras of the game: its record states both address-library formats,
// so that one DLL runs on builds before and from 1.15.216 on, and it names each place by
// one ID for each format. It reads a game global when it loads and rewrites one call of
// the game once the host says that every plug-in is loaded.

namespace
{
	// The places, one ID for each format. The format-2 IDs are the game's; the format-5 IDs
	// here are the stand-in game's own, since this example runs on the stand-in: take yours
	// from the address library of the game build.
	constexpr REL::AddressId player_pointer{ REL::IdPair{ .format_2 = 865059, .format_5 = 402211 } };
	constexpr REL::AddressId sprint_routine{ REL::IdPair{ .format_2 = 129187, .format_5 = 101873 } };
	constexpr std::uintptr_t sprint_call_offset = 0xC;  // the call inside the routine

	// A place the plug-in can do without: known in no library of the stand-in game.
	constexpr REL::AddressId photo_mode{ REL::IdPair{ .format_2 = 999'999'999 } };

	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	// The game's own check, which the changed call reached before; the plug-in's
	// replacement passes each question on to it.
	using sprint_check_t = bool (*)(const void* a_event);
	sprint_check_t game_check = nullptr;

	bool sprint_check(const void* a_event)
	{
		return game_check(a_event);
	}

	// The plug-in's changes, as data: the call inside the routine leads to sprint_check, and
	// game_check receives the routine that it called.
	constexpr std::array changes{
		Patch::call5({ sprint_routine, sprint_call_offset }, Patch::to<&sprint_check>(&game_check)),
	};

	// The framework delivers host messages within its boundary: what a listener throws ends
	// the game with the fatal report. Patch::install looks at each site first: the game's
	// own code is changed, another plug-in's change of it is left alone and logged, and
	// anything else is refused. What it hands back could undo the changes; dropped, they
	// stay as long as the game runs.
	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			Patch::install(changes);
		}
	}

	// A global that holds a pointer: read where its ID leads.
	void log_player()
	{
		const auto& game = REL::game_module();
		const auto& library = REL::IDDatabase::instance();
		const auto  address = player_pointer.address();
		SFSE::log::info("game {}: ID {} is the executable's base + 0x{:X}", game.version(), player_pointer.id_in(library), address - game.base());
		const auto player = *reinterpret_cast<const void* const*>(address);
		SFSE::log::info("address library format {}; the player {}", library.format(), player ? "is loaded" : "is not loaded yet");
	}

	// A missing optional place is no reason to end the game.
	void look_for_photo_mode()
	{
		if (const auto address = photo_mode.find_address()) {
			SFSE::log::info("Photo mode at the executable's base + 0x{:X}", *address - REL::game_module().base());
		} else {
			SFSE::log::info("No photo mode in this game's address library: the plug-in goes on without it");
		}
	}
}

// The load entry. SFSE::Init comes first; it describes the game, loads the address library,
// reads this plug-in's record and opens its log, "ExamplePlugin.log", and ends the game with
// a message box on anything it cannot live with. After it, IDs resolve to addresses in the
// running game.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		log_player();
		look_for_photo_mode();
		SFSE::reserve_trampoline(Patch::trampoline_size(changes));
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the sprint call stays the game's");
		}
	});
	return true;
}
