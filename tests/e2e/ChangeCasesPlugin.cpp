// A plug-in for the stand-in tests of the patching layer. It makes the one change that its
// environment names in MQ_CHANGE_CASE, "<change>" or "<change> wrong", at the host's
// post-load message, and undoes it at message 1. A change is one of the game script's
// places (sprint, vtable, import, indirect call, branch) or a pattern that matches no place
// or several; "wrong" names the same kind of change at a place, or with bytes, that the
// game's site does not hold.
#include <windows.h>

#include <array>
#include <string>
#include <string_view>

#include "Patch/Install.h"
#include "SFSE/API.h"
#include "support/Error.h"
#include "support/Fatal.h"

namespace
{
	constexpr REL::AddressId sprint_routine{ 129187 };
	constexpr REL::AddressId answer_vtable{ 447712 };
	constexpr REL::AddressId indirect_routine{ 530927 };
	constexpr REL::AddressId branch_routine{ 602384 };
	constexpr std::ptrdiff_t sprint_call = 0xC;
	constexpr std::ptrdiff_t answer_slot = 8;
	constexpr std::ptrdiff_t indirect_call = 9;
	constexpr std::ptrdiff_t branch_jump = 7;
	// Before the sprint call: no-ops and the call's first byte. Inside the instruction before
	// the indirect call. Across two of the vtable's slots.
	constexpr std::ptrdiff_t before_sprint_call = 0x8;
	constexpr std::ptrdiff_t before_indirect_call = 4;
	constexpr std::ptrdiff_t between_slots = 4;

	constexpr Patch::Pattern no_place{ "B9 C7 1E 1D 01 FF 15 ?? ?? ?? ?? 48 83 C4 28" };
	// Both the import routine's call and the indirect call's, and what else the game has.
	constexpr Patch::Pattern several_places{ "FF 15 ?? ?? ?? ?? 48 83 C4 28 C3" };

	// Each function answers otherwise than the game's, through the game's own.
	constexpr int bonus = 1000;

	using sprint_check_t = bool (*)(const void*);
	using answer_t = int (*)(void*, int);
	using mul_div_t = int (*)(int, int, int);
	using indirect_t = int (*)();
	sprint_check_t game_sprint_check = nullptr;
	answer_t       game_answer = nullptr;
	mul_div_t      game_mul_div = nullptr;
	indirect_t     game_indirect = nullptr;

	bool sprint_check(const void* a_event) { return !game_sprint_check(a_event); }
	int  answer(void* a_self, int a_argument) { return game_answer(a_self, a_argument) + bonus; }
	int  mul_div(int a_number, int a_numerator, int a_denominator) { return game_mul_div(a_number, a_numerator, a_denominator) + bonus; }
	int  indirect() { return game_indirect() + bonus; }

	constexpr auto to_sprint_check = Patch::to<&sprint_check>(&game_sprint_check);
	constexpr auto to_answer = Patch::to<&answer>(&game_answer);
	constexpr auto to_indirect = Patch::to<&indirect>(&game_indirect);

	struct Case
	{
		std::string_view name;
		Patch::Change    change;
	};

	constexpr std::array cases{
		Case{ "sprint", Patch::call5({ sprint_routine, sprint_call }, to_sprint_check) },
		Case{ "sprint wrong", Patch::call5({ sprint_routine, before_sprint_call }, to_sprint_check) },
		Case{ "vtable", Patch::vtable_slot({ answer_vtable, answer_slot }, to_answer) },
		Case{ "vtable wrong", Patch::vtable_slot({ answer_vtable, between_slots }, to_answer) },
		Case{ "import", Patch::import_entry({ "KERNEL32.dll", "MulDiv" }, Patch::to<&mul_div>(&game_mul_div)) },
		Case{ "indirect call", Patch::call6({ indirect_routine, indirect_call }, to_indirect) },
		Case{ "indirect call wrong", Patch::call6({ indirect_routine, before_indirect_call }, to_indirect) },
		Case{ "branch", Patch::byte_patch({ branch_routine, branch_jump }, Patch::Pattern{ "75 06" }, Patch::Bytes{ "90 90" }) },
		Case{ "branch wrong", Patch::byte_patch({ branch_routine, branch_jump }, Patch::Pattern{ "74 06" }, Patch::Bytes{ "90 90" }) },
		Case{ "no place", Patch::call6({ no_place, 5 }, to_indirect) },
		Case{ "several places", Patch::call6({ several_places, 0 }, to_indirect) },
	};

	std::string case_name()
	{
		char       name[64]{};
		const auto length = ::GetEnvironmentVariableA("MQ_CHANGE_CASE", name, sizeof(name));
		return { name, length < sizeof(name) ? length : 0 };
	}

	// "<change> wrong" for the import: the test changes the entry, the plug-in does not.
	const Patch::Change& played_change()
	{
		auto name = case_name();
		if (name == "import wrong") {
			name = "import";
		}
		for (const auto& played : cases) {
			if (played.name == name) {
				return played.change;
			}
		}
		support::raise("MQ_CHANGE_CASE names no change case: \"{}\"", name);
	}

	Patch::Installed installed;

	void on_host_message(SFSE::MessagingInterface::Message* a_message)
	{
		if (a_message->type == 0) {
			installed = Patch::install(played_change());
		} else if (a_message->type == 1) {
			installed.undo();
		}
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	support::fail_on_exception([] {
		SFSE::reserve_trampoline(Patch::trampoline_size({ &played_change(), 1 }));
		(void)SFSE::register_listener("SFSE", on_host_message);
	});
	return true;
}
