#include <cstdint>

#include "GameAddresses.h"
#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "SFSE/LiveCallSite.h"
#include "SFSE/Logger.h"
#include "SFSE/Trampoline.h"
#include "SprintCheck.h"
#include "support/Fatal.h"

namespace
{
	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	std::uintptr_t call_site()
	{
		static const auto site = REL::AddressId{ sprint_patch.routine_id }.address() + sprint_patch.call_offset;
		return site;
	}

	std::uintptr_t predicate()
	{
		return reinterpret_cast<std::uintptr_t>(&sprint_toggle_check);
	}

	// Looks at the site before anything is taken from the trampoline or written: the game's
	// own call is patched and the plug-in's own patch written again alike, but another
	// plug-in's patch of the same call is left to it.
	void install_sprint_patch()
	{
		auto&      trampoline = SFSE::trampoline_instance();
		const auto site = call_site();
		const auto offset = site - REL::game_module().base();
		const auto found = SFSE::inspect_call_site(site, sprint_patch.opcode, trampoline.branch5_stub_for(predicate()));
		switch (found.kind) {
		case SFSE::CallSiteKind::not_a_call:
			support::raise(
				"Unexpected code at the patch site, offset 0x{:X}: {}\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.",
				offset, SFSE::call_site_text(found.bytes));
		case SFSE::CallSiteKind::foreign_call:
			SFSE::log::emit(SFSE::log::level::error, "The patch site at offset 0x{:X} already calls 0x{:X} ({}), most likely another plug-in's patch; it is left as it is",
				offset, found.target, SFSE::module_name_at(found.target));
			return;
		case SFSE::CallSiteKind::game_call:
		case SFSE::CallSiteKind::own_stub:
			// The game's own routine is not called from this site again; its address is dropped.
			trampoline.write_5branch(site, predicate(), sprint_patch.opcode);
			return;
		}
	}

	// Runs within the framework's boundary: what it throws becomes the fatal report.
	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			install_sprint_patch();
		}
	}

	// The load entry is where the host calls in, so its work runs within the boundary.
	bool load(const SFSE::LoadInterface* a_load_interface)
	{
		SFSE::Init(a_load_interface);
		support::fail_on_exception([] {
			SFSE::reserve_trampoline(trampoline_size);
			(void)SFSE::register_listener(host_sender, on_host_message);
		});
		return true;
	}
}

// The host's load entry. The game stays unchanged until the host's post-load message.
// Only the first call loads: a second one would take a new arena and give back the one
// that the patched call jumps into, so it is answered at once and asks nothing.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	static const bool loaded = load(a_load_interface);
	return loaded;
}
