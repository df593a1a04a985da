#include <array>
#include <cstddef>
#include <cstdint>

#include <Moravelquintarde/Patch/Install.h>
#include <Moravelquintarde/REL/ID.h>
#include <Moravelquintarde/SFSE/API.h>
#include <Moravelquintarde/SFSE/Logger.h>
#include <Moravelquintarde/support/Fatal.h>

// A plug-in that changes the game in each way the framework offers besides a 5-byte call:
// a virtual function (a vtable slot), an imported function (an entry of the game's import
// table), a 6-byte indirect call and a branch (a byte patch), by one ID for each
// address-library format. Each of its functions calls on to the game's own and answers
// 100 more. When the host's message turns the feature off, every change is undone and the
// game answers as it did before.

namespace
{
	// The places, one ID for each format: the stand-in game's own, since this example runs
	// on the stand-in. Take yours from the address library of the game build.
	constexpr REL::AddressId answer_vtable{ REL::IdPair{ .format_2 = 447712, .format_5 = 120533 } };
	constexpr REL::AddressId indirect_routine{ REL::IdPair{ .format_2 = 530927, .format_5 = 133908 } };
	constexpr REL::AddressId branch_routine{ REL::IdPair{ .format_2 = 602384, .format_5 = 147551 } };
	constexpr std::ptrdiff_t answer_slot = 1 * sizeof(void*);  // slot 1 of the vtable
	constexpr std::ptrdiff_t indirect_call_offset = 9;         // FF 15, call [rip + pointer]
	constexpr std::ptrdiff_t branch_offset = 7;                // 75 06, jne past the first answer

	constexpr int bonus = 100;

	// Each variable receives what its site led to before, so that the plug-in's function
	// calls on to the game's. On x64 there is one calling convention: an imported
	// function's type needs nothing from the Windows headers.
	using answer_t = int (*)(void* a_self, int a_argument);
	using mul_div_t = int (*)(int a_number, int a_numerator, int a_denominator);
	using indirect_t = int (*)();
	answer_t   game_answer = nullptr;
	mul_div_t  game_mul_div = nullptr;
	indirect_t game_indirect = nullptr;

	int answer(void* a_self, int a_argument)
	{
		return game_answer(a_self, a_argument) + bonus;
	}

	int mul_div(int a_number, int a_numerator, int a_denominator)
	{
		return game_mul_div(a_number, a_numerator, a_denominator) + bonus;
	}

	int indirect()
	{
		return game_indirect() + bonus;
	}

	// The plug-in's changes, as data. The branch's change says what the site must hold and
	// what is written there: two no-ops, so that the routine falls through to its other
	// answer.
	constexpr std::array changes{
		Patch::vtable_slot({ answer_vtable, answer_slot }, Patch::to<&answer>(&game_answer)),
		Patch::import_entry({ "KERNEL32.dll", "MulDiv" }, Patch::to<&mul_div>(&game_mul_div)),
		Patch::call6({ indirect_routine, indirect_call_offset }, Patch::to<&indirect>(&game_indirect)),
		Patch::byte_patch({ branch_routine, branch_offset }, Patch::Pattern{ "75 06" }, Patch::Bytes{ "90 90" }),
	};

	constexpr std::uint32_t post_load_message = 0;
	// The stand-in game's host sends it between the two rounds of its script.
	constexpr std::uint32_t feature_off_message = 1;
	constexpr const char*   host_sender = "SFSE";

	// The changes made, until the feature is turned off.
	Patch::Installed installed;

	// Within the framework's boundary: a site that holds something unexpected, or one that
	// another plug-in changed over this one's before the undo, ends the game with the fatal
	// report.
	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == post_load_message) {
			installed = Patch::install(changes);
		} else if (a_message->type == feature_off_message) {
			installed.undo();
		}
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		// One pointer for the indirect call; the other kinds take nothing from the trampoline.
		SFSE::reserve_trampoline(Patch::trampoline_size(changes));
		if (!SFSE::register_listener(host_sender, on_host_message)) {
			SFSE::log::warn("No host messages: the game stays unchanged");
		}
	});
	return true;
}
