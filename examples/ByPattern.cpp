#include <array>
#include <cstddef>
#include <cstdint>

#include <Moravelquintarde/Patch/Install.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/SFSE/Logger.h>
#include <Moravelquintarde/support/Fatal.h>

// A plug-in that finds its places by byte pattern alone: its record states signatures as
// its address independence, so it needs no address library, and the host loads it on
// every build whose structures it fits; a routine that moves from build to build is still
// found. A pattern that matches nothing, or more than once, is refused with the count.

namespace
{
	// Each pattern matches once in the game's code: "??" stands for the bytes that differ
	// from build to build, here the relative operands.
	constexpr Patch::Pattern vtable_load{ "48 8D 05 ?? ?? ?? ?? 48 89 44 24 20 48 8D 4C 24 20 BA 1E AB 07 00 48 8B 01 FF 50 08" };
	constexpr Patch::Pattern indirect_call{ "B9 C7 1E 1D 00 FF 15 ?? ?? ?? ?? 48 83 C4 28" };
	constexpr Patch::Pattern branch{ "83 3D ?? ?? ?? ?? 00 75 06 B8 20 00 00 00 C3 B8 1F 00 00 00 C3" };
	constexpr std::ptrdiff_t answer_slot = 1 * sizeof(void*);  // from the vtable the load leads to
	constexpr std::ptrdiff_t call_in_match = 5;
	constexpr std::ptrdiff_t jump_in_match = 7;

	constexpr int bonus = 200;

	using answer_t = int (*)(void* a_self, int a_argument);
	using indirect_t = int (*)();
	answer_t   game_answer = nullptr;
	indirect_t game_indirect = nullptr;

	int answer(void* a_self, int a_argument)
	{
		return game_answer(a_self, a_argument) + bonus;
	}

	int indirect()
	{
		return game_indirect() + bonus;
	}

	// The vtable's place: the pattern's match is a RIP-relative load of the vtable's
	// address, which is followed to the vtable, then on to the slot.
	constexpr std::array changes{
		Patch::vtable_slot({ vtable_load, Patch::rip_relative_load, answer_slot }, Patch::to<&answer>(&game_answer)),
		Patch::call6({ indirect_call, call_in_match }, Patch::to<&indirect>(&game_indirect)),
		Patch::byte_patch({ branch, jump_in_match }, Patch::Pattern{ "75 06" }, Patch::Bytes{ "90 90" }),
	};

	constexpr std::uint32_t post_load_message = 0;
	constexpr const char*   host_sender = "SFSE";

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			Patch::install(changes);
		}
	}
}

// SFSE::Init neither looks for an address library nor maps one: the record states none.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		SFSE::reserve_trampoline(Patch::trampoline_size(changes));
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the game stays unchanged");
		}
	});
	return true;
}
