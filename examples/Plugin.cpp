#include <cstdint>

#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "SFSE/LiveCallSite.h"
#include "SFSE/Logger.h"
#include "SFSE/Trampoline.h"
#include "support/Error.h"
#include "support/Fatal.h"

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

	// The game's own check, which the rewritten call reached before; the plug-in's
	// replacement passes each question on to it.
	using sprint_check_t = bool (*)(const void* a_event);
	sprint_check_t game_check = nullptr;

	bool sprint_check(const void* a_event)
	{
		return game_check(a_event);
	}

	std::uintptr_t destination()
	{
		return reinterpret_cast<std::uintptr_t>(&sprint_check);
	}

	// The site first, then the write: a site that holds something else than the game's
	// call is left alone.
	void patch_sprint_call()
	{
		auto&      trampoline = SFSE::trampoline_instance();
		const auto site = sprint_routine.address() + sprint_call_offset;
		const auto offset = site - REL::game_module().base();
		const auto found = SFSE::inspect_call_site(site, SFSE::call_opcode, trampoline.branch5_stub_for(destination()));
		switch (found.kind) {
		case SFSE::CallSiteKind::not_a_call:
			support::raise("Unexpected code at the patch site, offset 0x{:X}: {}", offset, SFSE::call_site_text(found.bytes));
		case SFSE::CallSiteKind::foreign_call:
			SFSE::log::warn("The call at offset 0x{:X} already leads to {}, most likely another plug-in's patch; it is left as it is", offset, SFSE::module_name_at(found.target));
			return;
		case SFSE::CallSiteKind::own_stub:
			return;
		case SFSE::CallSiteKind::game_call:
			game_check = reinterpret_cast<sprint_check_t>(trampoline.write_5call(site, destination()));
			SFSE::log::info("The call at offset 0x{:X} now leads to the plug-in", offset);
			return;
		}
	}

	// The framework delivers host messages within its boundary: what a listener throws ends
	// the game with the fatal report.
	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			patch_sprint_call();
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
		SFSE::reserve_trampoline(SFSE::Trampoline::branch5_stub_size);
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the sprint call stays the game's");
		}
	});
	return true;
}
