#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "REL/Version.h"

// The stand-in game executable: its records laid out as the game lays them out, the
// sprint routine whose call the plug-in rewrites, the global that holds the player, and
// the routines of the game script (Script.h), one for each kind of change a plug-in makes.
// Written from the game's side, independently of the plug-in's own definitions.

namespace game
{
	struct InputEvent
	{
		std::byte other_fields[0x48]{};
		float     value{ 0.0f };
		float     held{ 0.0f };
		std::byte more_fields[0x10]{};
	};

	struct PlayerObject
	{
		std::byte    other_fields[0x1124]{};
		std::uint8_t state_flags{ 0 };
		std::byte    more_fields[0x1B]{};
	};

	inline constexpr std::uint8_t sprint_bit = 0x04;

	// The address-library IDs under which the game's two objects are known: in format 2 the
	// real game's, in format 5 the stand-in's own numbering (those of the real game are not
	// known).
	inline constexpr std::uint64_t sprint_routine_id = 129187;
	inline constexpr std::uint64_t player_pointer_id = 865059;
	inline constexpr std::uint64_t sprint_routine_id_5 = 101873;
	inline constexpr std::uint64_t player_pointer_id_5 = 402211;

	// Where in the sprint routine the patched call lies, and how long it is.
	inline constexpr std::size_t call_site_offset = 0xC;
	inline constexpr std::size_t call_length = 5;

	using CallBytes = std::array<std::uint8_t, call_length>;

	// The executable's base, and an address inside it as an offset from that base.
	[[nodiscard]] std::uintptr_t image_base() noexcept;
	[[nodiscard]] std::uint64_t  image_offset(const void* a_address) noexcept;
	[[nodiscard]] std::uint64_t  image_size() noexcept;

	[[nodiscard]] const std::uint8_t* call_site() noexcept;
	[[nodiscard]] CallBytes           call_site_bytes() noexcept;

	// Where a 5-byte relative call at a_site goes.
	[[nodiscard]] std::uintptr_t call_target(const std::uint8_t* a_site) noexcept;

	// How often the game's own check has run.
	[[nodiscard]] int own_check_calls() noexcept;

	// One frame of sprint handling: asks the sprint routine about the event and, on a
	// true answer, starts the player's sprint, as the game acts on its own check.
	bool sprint_frame(const InputEvent& a_event);

	[[nodiscard]] InputEvent make_event(float a_value, float a_held) noexcept;

	// The script's routines (GameRoutines.S): what plug-ins and their tests may rely on.
	// Offsets in bytes from the routine's start (the address its ID gives); a pattern's bytes
	// are hexadecimal, "??" any byte, and it matches exactly once in the game's code section
	// in every build, starting at "at"; a relative operand is followed from the end of its
	// instruction. Each routine answers a fixed number, and the script prints
	// "game round <1|2>: <name> answered <number>".
	//
	// vtable: ID 215530 (format 2), 88416 (format 5). A game object on the stack gets the
	//   class's vtable (ID 447712, format 5 120533, in read-only data); the routine calls
	//   slot 1 (+8), which holds game_vtable_answer. The change: slot 1 of the vtable.
	//   Site +29: FF 50 08, call [rax+8].
	//   Pattern 48 8D 05 ?? ?? ?? ?? 48 89 44 24 20 48 8D 4C 24 20 BA 1E AB 07 00 48 8B 01
	//   FF 50 08, at +4: the rel32 at +3 of the match, ending at +7, leads to the vtable.
	//   Own line: "game round 1: vtable answered 7".
	// import: ID 318461, 95270. Calls KERNEL32.dll!MulDiv(6, 7, 1) through the game's import
	//   table. The change: the game's import table entry of KERNEL32.dll!MulDiv.
	//   Site +20: FF 15 rel32, call [rip+entry].
	//   Pattern B9 06 00 00 00 BA 07 00 00 00 41 B8 01 00 00 00 FF 15, at +4: the rel32 at
	//   +18 of the match, ending at +22, leads to the import table entry.
	//   Own line: "game round 1: import answered 42".
	// indirect call: ID 530927, 133908. The change: the 6-byte indirect call at +9, FF 15
	//   rel32, call [rip+x] through the game's pointer game_indirect_target (in writable
	//   data) to game_indirect_answer; the rel32 differs by build.
	//   Pattern B9 C7 1E 1D 00 FF 15 ?? ?? ?? ?? 48 83 C4 28, at +4: the call at +5 of the
	//   match.
	//   Own line: "game round 1: indirect call answered 21".
	// branch: ID 602384, 147551. The change: the 2 bytes at +7, 75 06 (jne, taken by the
	//   game's setting); as 90 90 the routine falls through and answers 32.
	//   Pattern 83 3D ?? ?? ?? ?? 00 75 06 B8 20 00 00 00 C3 B8 1F 00 00 00 C3, at +0: the jne
	//   at +7 of the match.
	//   Own line: "game round 1: branch answered 31".
	//
	// The routines sit at other offsets from build to build (Layout); the vtable, the
	// import table and game_indirect_target stay where they are.
	struct ScriptRoutine
	{
		std::string_view name;  // in the script's lines
		std::uint64_t    id;    // format 2
		std::uint64_t    id_5;  // format 5
		std::string_view pattern;
		std::size_t      pattern_at;  // where the match starts in the routine
		// The instruction in the routine through which the change is reached: the call through
		// the slot, the call through the import table, the indirect call, the branch.
		std::size_t      site_offset;
		std::string_view site_bytes;  // the game's own bytes there, "??" where they differ by build
		int              answer;      // the game's own
	};

	inline constexpr ScriptRoutine vtable_routine{ "vtable", 215530, 88416,
		"48 8D 05 ?? ?? ?? ?? 48 89 44 24 20 48 8D 4C 24 20 BA 1E AB 07 00 48 8B 01 FF 50 08", 4, 29, "FF 50 08", 7 };
	inline constexpr ScriptRoutine import_routine{ "import", 318461, 95270, "B9 06 00 00 00 BA 07 00 00 00 41 B8 01 00 00 00 FF 15", 4, 20, "FF 15 ?? ?? ?? ??", 42 };
	inline constexpr ScriptRoutine indirect_routine{ "indirect call", 530927, 133908, "B9 C7 1E 1D 00 FF 15 ?? ?? ?? ?? 48 83 C4 28", 4, 9, "FF 15 ?? ?? ?? ??", 21 };
	inline constexpr ScriptRoutine branch_routine{ "branch", 602384, 147551, "83 3D ?? ?? ?? ?? 00 75 06 B8 20 00 00 00 C3 B8 1F 00 00 00 C3", 0, 7, "75 06", 31 };
	inline constexpr ScriptRoutine script_routines[] = { vtable_routine, import_routine, indirect_routine, branch_routine };

	// The vtable routine's relative operand to the vtable, and the slot it calls.
	inline constexpr std::uint64_t vtable_id = 447712;
	inline constexpr std::uint64_t vtable_id_5 = 120533;
	inline constexpr std::size_t   vtable_operand_at = 3;  // from the pattern's match
	inline constexpr std::size_t   vtable_operand_end = 7;
	inline constexpr std::size_t   vtable_slot = 1;

	// The import routine's call of the imported function, and the relative operand to the
	// import table's entry.
	inline constexpr std::string_view import_dll = "KERNEL32.dll";
	inline constexpr std::string_view import_function = "MulDiv";
	inline constexpr std::size_t      import_operand_at = 18;  // from the pattern's match
	inline constexpr std::size_t      import_operand_end = 22;

	using Routine = int (*)();

	// One copy of the script's routines and the code bytes it spans, in the order of
	// GameRoutines.S.
	struct Layout
	{
		const std::uint8_t* begin;
		const std::uint8_t* end;
		Routine             vtable;
		Routine             import;
		Routine             indirect;
		Routine             branch;
	};

	inline constexpr std::size_t layout_count = 3;

	// The layout a build uses: its third part (1.15.216: 216) modulo the layout count, so
	// 1.15.216 uses layout 0, 1.14.70 layout 1, 1.14.74 layout 2.
	[[nodiscard]] std::size_t   layout_index(const REL::Version& a_build) noexcept;
	[[nodiscard]] const Layout& layout_of(const REL::Version& a_build) noexcept;

	// The routine of a layout that a script routine names.
	[[nodiscard]] Routine routine_in(const Layout& a_layout, const ScriptRoutine& a_routine) noexcept;

	// Fills the code of every layout but the build's with int3 (0xCC), so that in the running
	// game each pattern matches once. The game does it when it starts, before its host loads
	// anything.
	void blank_other_layouts(const REL::Version& a_build);
}

extern "C"
{
	// The game's sprint routine, in assembly: at +0xC it calls game_sprint_check with
	// the event it was given and returns that call's answer.
	bool game_sprint_routine(const game::InputEvent* a_event);

	// The game's own check, which the plug-in's patch replaces.
	bool game_sprint_check(const game::InputEvent* a_event);

	// The game global that holds the player object, null while there is none.
	extern game::PlayerObject* game_player;

	// Game memory that nothing may touch: a routine-sized block of code bytes and a second
	// player global, where a wrongly resolved ID would lead the plug-in.
	extern std::uint8_t        game_decoy_routine[32];
	extern game::PlayerObject* game_decoy_player;

	// The script routines' layouts, and what the routines reach.
	extern const game::Layout game_layouts[game::layout_count];
	extern void* const        game_vtable[3];
	extern int (*game_indirect_target)();
	extern std::int32_t game_branch_setting;
	int                 game_vtable_answer();
	int                 game_indirect_answer();
}
