#include <array>

#include "Patch/Install.h"
#include "REL/ID.h"
#include "SFSE/API.h"
#include "support/Fatal.h"

// States both address-library formats, yet names the routine of its change by the
// format-2 ID alone, which cannot tell the format-5 libraries' numbering.

namespace
{
	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	using sprint_check_t = bool (*)(const void* a_event);
	sprint_check_t game_check = nullptr;

	bool sprint_check(const void* a_event)
	{
		return game_check(a_event);
	}

	constexpr std::array changes{
		Patch::call5({ REL::AddressId{ 129187 }, 0xC }, Patch::to<&sprint_check>(&game_check)),
	};

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			Patch::install(changes);
		}
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] { SFSE::register_listener(host_sender, on_host_message); });
	return true;
}
