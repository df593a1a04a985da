#include <cstdint>

#include <Moravelquintarde/Patch/Install.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/support/Fatal.h>

#include "GameAddresses.h"

namespace
{
	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	// Resolved on the first message of type 0 and kept: a later one finds the site where
	// the first did, whatever the address library says by then.
	const Patch::Change& sprint_change()
	{
		static const auto change = Patch::resolved(sprint_patch);
		return change;
	}

	// The site is looked at before anything is taken from the trampoline or written: the
	// game's own call is changed and the plug-in's own change written again alike, but
	// another plug-in's change of the same call is left to it.
	void install_sprint_patch()
	{
		(void)Patch::install(sprint_change());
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
