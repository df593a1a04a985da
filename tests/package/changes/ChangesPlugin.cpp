#include <array>
#include <cstddef>
#include <cstdint>

#include "Patch/Install.h"
#include "REL/ID.h"
#include "SFSE/API.h"
#include "SFSE/Logger.h"
#include "support/Fatal.h"

// Changes two of the stand-in game's answers once every plug-in is loaded, and undoes both
// when the host sends message 1: a virtual function, through a slot of the game's vtable,
// and an imported function, through the game's import table entry of KERNEL32.dll!MulDiv.
// The places are those that the stand-in game documents for its script.

namespace
{
	// The vtable of the script's game object, one ID for each format: the format-5 ID is the
	// stand-in's own numbering. The routine calls slot 1.
	constexpr REL::AddressId answer_vtable{ REL::IdPair{ .format_2 = 447712, .format_5 = 120533 } };
	constexpr std::ptrdiff_t answer_slot = 1 * sizeof(void*);

	constexpr std::uint32_t post_load_message = 0;
	constexpr std::uint32_t turn_off_message = 1;
	constexpr const char*   host_sender = "SFSE";

	// Each replacement calls on to the game's function, which its change hands back.
	using answer_t = int (*)(const void* a_object, int a_question);
	answer_t game_answer = nullptr;

	int answer(const void* a_object, int a_question)
	{
		return game_answer(a_object, a_question) + 1;
	}

	using mul_div_t = int (*)(int a_number, int a_numerator, int a_denominator);
	mul_div_t game_mul_div = nullptr;

	int mul_div(int a_number, int a_numerator, int a_denominator)
	{
		return game_mul_div(a_number, a_numerator, a_denominator) * 2;
	}

	constexpr std::array changes{
		Patch::vtable_slot({ answer_vtable, answer_slot }, Patch::to<&answer>(&game_answer)),
		Patch::import_entry({ "KERNEL32.dll", "MulDiv" }, Patch::to<&mul_div>(&game_mul_div)),
	};

	// Only the host's message thread touches it.
	Patch::Installed installed;

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
#ifndef LEAVE_OUT_CHANGES
			installed = Patch::install(changes);
#endif
		} else if (a_message->type == turn_off_message) {
			installed.undo();
		}
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the game's answers stay its own");
		}
	});
	return true;
}
