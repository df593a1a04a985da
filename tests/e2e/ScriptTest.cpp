/*
 * Plays the game's script in child processes and checks it three ways: untouched, with its
 * routines located by byte pattern and by library ID, and with four places patched and then
 * restored. The scenarios run in the child and print reports; the tests start them, in this
 * program or in an installed game build, and compare the reports with expected text. Places are
 * handled as offsets from the image base, which in_image turns into addresses for reading and
 * writing.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "Game.h"
#include "GameBuild.h"
#include "Host.h"
#include "ImportHook.h"
#include "REL/ID.h"
#include "Scenario.h"
#include "Script.h"
#include "Steps.h"

// The game script and the routines it plays, in the game of each build: what the game
// answers on its own, and the contract of Game.h that plug-ins find their places by.

namespace
{
	// The game alone: its host loads nothing, and the script plays.
	MQ_CHILD_SCENARIO(script_alone)
	{
		host::Host host{ {} };
		standin::play_script(host);
	}

	// The order matters: the first four lines belong to the routines that script_changed patches,
	// and the sprint lines follow. Without a plug-in the release answers false yet leaves the
	// player sprinting.
	const std::vector<std::string> own_round_1{
		"game round 1: vtable answered 7",
		"game round 1: import answered 42",
		"game round 1: indirect call answered 21",
		"game round 1: branch answered 31",
		"game round 1: sprint press answered true, player sprinting",
		"game round 1: sprint held answered true, player sprinting",
		"game round 1: sprint held answered true, player sprinting",
		"game round 1: sprint held answered true, player sprinting",
		"game round 1: sprint release answered false, player sprinting",
		"game round 1: sprint idle answered false, player sprinting",
	};

	// Round 2 must repeat round 1 word for word, so its lines are made by swapping the
	// 12-character prefix and keeping the rest.
	std::vector<std::string> own_rounds()
	{
		auto lines = own_round_1;
		for (const auto& line : own_round_1) {
			lines.push_back("game round 2" + line.substr(std::string_view{ "game round 1" }.size()));
		}
		return lines;
	}

	// Uppercase without leading zeros, so equal offsets give equal text. A 64-bit value needs at
	// most 16 digits and a terminator, which fit the buffer.
	std::string hex(std::uint64_t a_value)
	{
		char text[24];
		std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(a_value));
		return text;
	}

	const std::uint8_t* in_image(std::uint64_t a_offset)
	{
		return reinterpret_cast<const std::uint8_t*>(game::image_base() + a_offset);
	}

	// Where a 32-bit relative operand at a_at leads, from the end of its instruction at a_end.
	std::uint64_t follow(std::uint64_t a_match, std::size_t a_at, std::size_t a_end)
	{
		// The operand may lie at an unaligned address, so it is copied out rather than read
		// through a cast pointer. It is signed and widened before the addition, so a target may
		// lie before the instruction: match 0x1000, end 7 and displacement -0x20 give 0xFE7.
		std::int32_t displacement = 0;
		std::memcpy(&displacement, in_image(a_match + a_at), sizeof(displacement));
		return a_match + a_end + static_cast<std::int64_t>(displacement);
	}

	// What the game of the folder's build shows of its routines: each pattern's matches,
	// where the build's library puts each ID, the bytes there, and where the relative operands
	// lead.
	MQ_CHILD_SCENARIO(script_places)
	{
		host::Host host{ {} };
		// The library has to be on disk before load_file below reads it for the running game's
		// version.
		host::write_library(host::Platform::steam, host::encode_library());
		const auto      format = host::library_format(host::game_version());
		REL::IDDatabase library{ format };
		library.load_file(host::library_path(host::Platform::steam).native(), host::game_version());
		// Each routine carries two IDs, because a format 5 library is looked up by a different
		// number than the other formats. The format chosen from the game's version decides which
		// one applies.
		const auto id_of = [&](std::uint64_t a_id_2, std::uint64_t a_id_5) { return library.id2offset(format == REL::database::format_5 ? a_id_5 : a_id_2); };

		for (const auto& routine : game::script_routines) {
			const std::string name{ routine.name };
			const auto        found = pattern_matches(routine.pattern);
			report(name + " matches", std::to_string(found.size()));
			const auto offset = id_of(routine.id, routine.id_5);
			report(name + " offset", hex(offset));
			// A pattern may start inside its routine, so pattern_at is subtracted to get the
			// routine's start, which is what the library's offset is compared with. With no match,
			// "none" is reported and front() is not called.
			report(name + " match at", found.empty() ? "none" : hex(found.front() - routine.pattern_at));
			// As many bytes are read as the expected site text describes, so that the test can
			// compare both texts character by character.
			const auto site = hex_bytes(std::span{ in_image(offset + routine.site_offset), pattern_bytes(routine.site_bytes).size() });
			report(name + " site", site);
		}
		const auto vtable_match = pattern_matches(game::vtable_routine.pattern).front();
		const auto vtable = follow(vtable_match, game::vtable_operand_at, game::vtable_operand_end);
		report("vtable followed", vtable == id_of(game::vtable_id, game::vtable_id_5) ? "the vtable's ID" : hex(vtable));
		// The vtable is an array of pointers, so the slot number is an index and not a byte
		// offset.
		const auto slot = reinterpret_cast<const void* const*>(in_image(vtable))[game::vtable_slot];
		report("vtable slot", slot == reinterpret_cast<const void*>(&game_vtable_answer) ? "game_vtable_answer" : "other");

		// This operand leads to the pointer that the routine calls through, not to the function
		// itself. One more read gives the imported address, which should equal what GetProcAddress
		// returns.
		const auto import = follow(pattern_matches(game::import_routine.pattern).front(), game::import_operand_at, game::import_operand_end);
		const auto imported = *reinterpret_cast<const void* const*>(in_image(import));
		const auto mul_div = reinterpret_cast<const void*>(::GetProcAddress(::GetModuleHandleA(game::import_dll.data()), game::import_function.data()));
		report("import followed", imported == mul_div ? "KERNEL32.dll!MulDiv" : "other");
	}

	// A plug-in's changes, made by hand where the patterns find the places, and undone.
	int other_vtable_answer(void*, int)
	{
		// The three replacements each answer 100 more than the game does (7 becomes 107, 42
		// becomes 142, 21 becomes 121), so a printed line shows which function ran.
		return 107;
	}

	int other_import_answer(int, int, int)
	{
		return 142;
	}

	int other_indirect_answer()
	{
		return 121;
	}

	// In the game's image, so that the indirect call's 32-bit operand reaches it.
	int (*other_indirect_target)() = &other_indirect_answer;

	// Overwrites bytes of the loaded image, code or table alike. The page is made writable for the
	// copy and then gets its former protection back; the flush keeps the processor from running
	// stale instructions.
	void write_code(std::uint64_t a_offset, const void* a_bytes, std::size_t a_size)
	{
		const auto place = const_cast<std::uint8_t*>(in_image(a_offset));
		DWORD      previous = 0;
		::VirtualProtect(place, a_size, PAGE_EXECUTE_READWRITE, &previous);
		std::memcpy(place, a_bytes, a_size);
		::VirtualProtect(place, a_size, previous, &previous);
		::FlushInstructionCache(::GetCurrentProcess(), place, a_size);
	}

	// Returns the value that was there, so that a second call with it undoes the first. T must be
	// trivially copyable, because it is moved as raw bytes.
	template <class T>
	T exchange_at(std::uint64_t a_offset, T a_value)
	{
		T before;
		std::memcpy(&before, in_image(a_offset), sizeof(before));
		write_code(a_offset, &a_value, sizeof(a_value));
		return before;
	}

	MQ_CHILD_SCENARIO(script_changed)
	{
		host::Host host{ {} };
		const auto output = [](const std::string& a_line) { report("output", a_line); };

		// The slot's place is the table's offset plus the index times the pointer size.
		const auto slot = follow(pattern_matches(game::vtable_routine.pattern).front(), game::vtable_operand_at, game::vtable_operand_end) + game::vtable_slot * sizeof(void*);
		const auto own_slot = exchange_at(slot, reinterpret_cast<void*>(&other_vtable_answer));
		const auto own_import = standin::replace_import(nullptr, game::import_dll.data(), game::import_function.data(), reinterpret_cast<const void*>(&other_import_answer));
		// Where a routine's site lies, from its pattern's match.
		const auto            site_of = [](const game::ScriptRoutine& a_routine) { return pattern_matches(a_routine.pattern).front() + a_routine.site_offset - a_routine.pattern_at; };
		constexpr std::size_t call_operand = 2;  // after FF 15
		const auto            indirect_operand = site_of(game::indirect_routine) + call_operand;
		// The processor counts the displacement from the end of the four-byte operand, which also
		// ends the instruction. An operand at 0x2002 and a target at 0x9000 give 0x9000 - 0x2006 =
		// 0x6FFA.
		const auto            displacement = static_cast<std::int32_t>(game::image_offset(&other_indirect_target) - (indirect_operand + 4));
		const auto            own_displacement = exchange_at(indirect_operand, displacement);
		const auto            branch = site_of(game::branch_routine);
		// Two one-byte NOPs replace the branch, so execution falls through and the routine answers
		// 32 instead of 31.
		const auto            own_branch = exchange_at(branch, std::array<std::uint8_t, 2>{ 0x90, 0x90 });
		standin::play_round(1, output);

		// The offsets found before patching are reused, since a pattern need not match once its
		// bytes have changed. Round 2 plays in the same process, so it shows whether the restoring
		// worked.
		exchange_at(slot, own_slot);
		standin::replace_import(nullptr, game::import_dll.data(), game::import_function.data(), own_import);
		exchange_at(indirect_operand, own_displacement);
		exchange_at(branch, own_branch);
		standin::play_round(2, output);
	}

	struct Build
	{
		const char*                 name;
		std::optional<REL::Version> version;  // none: the test program itself, 1.14.74
	};

	// GoogleTest finds this by its name and uses it to show the parameter in messages, in place of
	// a dump of its bytes.
	void PrintTo(const Build& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	ScenarioRun run_in(const Build& a_build, std::string_view a_scenario)
	{
		// The folder is made once and shared by the installation and the run; asking for it again
		// would delete the installed build.
		const auto folder = fresh_scenario_folder();
		return a_build.version ? run_scenario(a_scenario, folder, host::install_game_build(folder, { *a_build.version })) : run_scenario(a_scenario, folder);
	}

	class GameScript : public ::testing::TestWithParam<Build>
	{};

	TEST_P(GameScript, PrintsTheGamesOwnAnswersInBothRoundsWithoutAPlugin)
	{
		const auto run = run_in(GetParam(), "script_alone");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_EQ(run.values("output"), own_rounds());
		EXPECT_EQ(run.values("message"), std::vector<std::string>{ "1 (after post-load)" });
	}

	TEST_P(GameScript, EachPatternFindsItsRoutineOnceWhereTheBuildsIdPutsIt)
	{
		const auto& build = GetParam();
		const auto  run = run_in(build, "script_places");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		for (const auto& routine : game::script_routines) {
			const std::string name{ routine.name };
			EXPECT_EQ(run.value(name + " matches"), "1") << name;
			EXPECT_EQ(run.value(name + " match at"), run.value(name + " offset")) << name;
			// The game's own bytes, the relative operands apart.
			const auto site = run.value(name + " site");
			const auto expected = std::string{ routine.site_bytes };
			// Equal lengths are required first, because the loop indexes both texts with one
			// counter. A '?' in the expected text accepts whatever character stands there.
			ASSERT_EQ(site.size(), expected.size()) << name;
			for (std::size_t i = 0; i < site.size(); ++i) {
				EXPECT_TRUE(expected[i] == '?' || expected[i] == site[i]) << name << ": " << site;
			}
		}
		EXPECT_EQ(run.value("vtable followed"), "the vtable's ID");
		EXPECT_EQ(run.value("vtable slot"), "game_vtable_answer");
		EXPECT_EQ(run.value("import followed"), "KERNEL32.dll!MulDiv");
	}

	// Each change shows in the answer of its routine, and the game's own answer is back once
	// the change is undone.
	TEST_P(GameScript, AnswersOtherwiseWhileItsPlacesAreChanged)
	{
		const auto run = run_in(GetParam(), "script_changed");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		const auto lines = run.values("output");
		// Both rounds must be complete before the iterator arithmetic below splits the lines in
		// two halves.
		ASSERT_EQ(lines.size(), 2 * own_round_1.size());
		const std::vector<std::string> changed{ "game round 1: vtable answered 107", "game round 1: import answered 142", "game round 1: indirect call answered 121",
			"game round 1: branch answered 32" };
		// Only the four patched routines are compared for round 1; its sprint lines are left out.
		// Round 2 is compared in full.
		EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 4), changed);
		const auto own = own_rounds();
		EXPECT_EQ(std::vector(lines.begin() + own_round_1.size(), lines.end()), std::vector(own.begin() + own_round_1.size(), own.end()));
	}

	// The names become part of the test names, where GoogleTest accepts only letters, digits and
	// underscores, hence 1_14_70 and not 1.14.70.
	INSTANTIATE_TEST_SUITE_P(E2E, GameScript,
		::testing::Values(Build{ "this_program_1_14_74", std::nullopt }, Build{ "build_1_14_70", REL::Version{ 1, 14, 70, 0 } },
			Build{ "build_1_15_216", REL::Version{ 1, 15, 216, 0 } }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });

	// The routines move from build to build, so that an ID's offset is the build's alone.
	TEST(GameScriptLayouts, PutTheRoutinesAtOtherOffsetsInEachBuild)
	{
		// Collects offsets across all three builds. Each is checked before it is added, so two
		// routines sharing an offset within one build fail too.
		std::vector<std::string> offsets;
		for (const auto& version : { REL::Version{ 1, 14, 70, 0 }, REL::Version{ 1, 14, 74, 0 }, REL::Version{ 1, 15, 216, 0 } }) {
			// Each pass gets the same path, emptied again, so the previous build is gone before
			// the next is installed. Here 1.14.74 is installed like the others instead of using
			// the test program itself.
			const auto folder = fresh_scenario_folder();
			const auto run = run_scenario("script_places", folder, host::install_game_build(folder, { version }));
			ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
			for (const auto& routine : game::script_routines) {
				const auto offset = run.value(std::string{ routine.name } + " offset");
				EXPECT_EQ(std::ranges::count(offsets, offset), 0) << routine.name << " at " << offset << " in " << version.to_text();
				offsets.push_back(offset);
			}
		}
	}
}
