#include <cstdint>

#include "REL/ID.h"
#include "SFSE/API.h"
#include "SFSE/Logger.h"
#include "SFSE/Trampoline.h"
#include "SprintCheck.h"
#include "support/Fatal.h"

namespace
{
	// The patched call lies 0xC bytes into the game routine with this address-library ID.
	constexpr std::uint64_t patch_routine_id = 129187;
	constexpr std::uintptr_t patch_call_offset = 0xC;

	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	// One 14-byte stub: the jump to sprint_toggle_check.
	constexpr std::size_t trampoline_size = 16;

	std::uintptr_t call_site()
	{
		static const auto site = REL::AddressId{ patch_routine_id }.address() + patch_call_offset;
		return site;
	}

	void install_sprint_patch()
	{
		// The game's own routine is not called from this site again; its address is dropped.
		(void)SFSE::trampoline_instance().write_5call(call_site(), reinterpret_cast<std::uintptr_t>(&sprint_toggle_check));
	}

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type != post_load_message) {
			return;
		}
		support::fail_on_exception(install_sprint_patch);
	}

	void register_listener()
	{
		const auto messaging = SFSE::messaging_interface();
		if (!messaging) {
			SFSE::log::emit(SFSE::log::level::error, "Failed to register messaging listener for {}", host_sender);
			return;
		}
		(void)messaging->RegisterListener(host_sender, on_host_message);
	}
}

// The host's load entry. The game stays unchanged until the host's post-load message.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_loadInterface)
{
	SFSE::Init(a_loadInterface);
	support::fail_on_exception([] {
		SFSE::reserve_trampoline(trampoline_size);
		register_listener();
	});
	return true;
}
