#include <gtest/gtest.h>

#include <windows.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Game.h"
#include "Host.h"
#include "ImportHook.h"
#include "Scenario.h"
#include "Script.h"
#include "Steps.h"

// Each kind of change that a plug-in makes through the patching layer, in the stand-in game
// as it plays its script: ChangeCases.dll makes the change its case names at the post-load
// message and undoes it at message 1, on a site that holds the game's own code, another
// module's change (OtherModule.dll's, made first) or something else.

namespace
{
	constexpr wchar_t change_plugin_file[] = L"ChangeCases.dll";
	constexpr wchar_t other_module_file[] = L"OtherModule.dll";
	// What the plug-in plays, and what the site holds before it looks; the child and the
	// plug-in read them from the environment that the test hands down.
	constexpr char case_variable[] = "MQ_CHANGE_CASE";
	constexpr char before_variable[] = "MQ_SITE_BEFORE";
	constexpr char pattern_variable[] = "MQ_PATTERN";

	constexpr std::string_view incompatible =
		"\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.";
	constexpr std::string_view left_to_it = ", most likely another plug-in's patch; it is left as it is";

	std::string environment(const char* a_name)
	{
		char       value[128]{};
		const auto length = ::GetEnvironmentVariableA(a_name, value, sizeof(value));
		return { value, length < sizeof(value) ? length : 0 };
	}

	std::uint64_t address_of(const void* a_pointer)
	{
		return reinterpret_cast<std::uint64_t>(a_pointer);
	}

	std::uint64_t code_of(game::Routine a_routine)
	{
		return reinterpret_cast<std::uint64_t>(a_routine);
	}

	const game::Layout& layout()
	{
		return game::layout_of(host::game_version());
	}

	std::string offset_text(std::uint64_t a_address)
	{
		return fmt::format("{:X}", a_address - game::image_base());
	}

	std::int32_t displacement_at(std::uint64_t a_address)
	{
		std::int32_t displacement = 0;
		std::memcpy(&displacement, reinterpret_cast<const void*>(a_address), sizeof(displacement));
		return displacement;
	}

	// What another module does to the game: writes over its code or data.
	void overwrite(std::uint64_t a_address, const void* a_bytes, std::size_t a_size)
	{
		const auto place = reinterpret_cast<void*>(a_address);
		DWORD      previous = 0;
		::VirtualProtect(place, a_size, PAGE_EXECUTE_READWRITE, &previous);
		std::memcpy(place, a_bytes, a_size);
		::VirtualProtect(place, a_size, previous, &previous);
		::FlushInstructionCache(::GetCurrentProcess(), place, a_size);
	}

	// A 5-byte call or jump at a_site to a_target, which OtherModule.dll's fixed address keeps
	// within reach.
	void write_branch(std::uint8_t a_opcode, std::uint64_t a_site, std::uint64_t a_target)
	{
		const auto                  displacement = static_cast<std::int32_t>(a_target - (a_site + 5));
		std::array<std::uint8_t, 5> branch{ a_opcode };
		std::memcpy(branch.data() + 1, &displacement, sizeof(displacement));
		overwrite(a_site, branch.data(), branch.size());
	}

	std::uint64_t other(const char* a_export)
	{
		static const auto module = ::LoadLibraryW(host::beside_program(other_module_file).c_str());
		return reinterpret_cast<std::uint64_t>(::GetProcAddress(module, a_export));
	}

	// The game's import table entry that the import routine's FF 15 at +20 goes through.
	std::uint64_t import_entry()
	{
		const auto call = code_of(layout().import) + game::import_routine.site_offset;
		return call + 6 + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement_at(call + 2)));
	}

	// Each kind's place in the game of this build, as the test finds it from the game's
	// symbols: the site of the change, the site that its wrong case names, and another
	// module's change of the site, which answers where it now leads.
	struct Place
	{
		std::string_view change;
		std::uint64_t (*site)();
		std::uint64_t (*wrong_site)();
		std::size_t wrong_length;
		std::uint64_t (*take_over)(std::uint64_t a_site);
	};

	std::uint64_t sprint_site() { return address_of(game::call_site()); }
	std::uint64_t before_sprint_site() { return sprint_site() - 4; }
	std::uint64_t slot_site() { return address_of(&game_vtable[game::vtable_slot]); }
	std::uint64_t between_slots() { return slot_site() - 4; }
	std::uint64_t indirect_site() { return code_of(layout().indirect) + game::indirect_routine.site_offset; }
	std::uint64_t before_indirect_site() { return indirect_site() - 5; }
	std::uint64_t branch_site() { return code_of(layout().branch) + game::branch_routine.site_offset; }

	std::uint64_t call_other_check(std::uint64_t a_site)
	{
		write_branch(0xE8, a_site, other("other_sprint_check"));
		return other("other_sprint_check");
	}

	std::uint64_t point_at_other_answer(std::uint64_t a_slot)
	{
		const auto target = other("other_answer");
		overwrite(a_slot, &target, sizeof(target));
		return target;
	}

	std::uint64_t import_other_mul_div(std::uint64_t)
	{
		const auto target = other("other_mul_div");
		standin::replace_import(nullptr, game::import_dll.data(), game::import_function.data(), reinterpret_cast<const void*>(target));
		return target;
	}

	std::uint64_t call_through_other_slot(std::uint64_t a_site)
	{
		const auto slot = other("other_indirect_target");
		const auto displacement = static_cast<std::int32_t>(slot - (a_site + 6));
		overwrite(a_site + 2, &displacement, sizeof(displacement));
		return *reinterpret_cast<const std::uint64_t*>(slot);
	}

	std::uint64_t jump_to_other_branch(std::uint64_t a_site)
	{
		write_branch(0xE9, a_site, other("other_branch"));
		return other("other_branch");
	}

	const Place places[] = {
		{ "sprint", &sprint_site, &before_sprint_site, 5, &call_other_check },
		{ "vtable", &slot_site, &between_slots, 8, &point_at_other_answer },
		{ "import", &import_entry, &import_entry, 8, &import_other_mul_div },
		{ "indirect call", &indirect_site, &before_indirect_site, 6, &call_through_other_slot },
		{ "branch", &branch_site, &branch_site, 2, &jump_to_other_branch },
	};

	const Place& place_of(std::string_view a_change)
	{
		const auto found = std::ranges::find_if(places, [&](const Place& a_place) { return a_change.starts_with(a_place.change); });
		return found == std::end(places) ? places[0] : *found;
	}

	// The game of this program's build, its site prepared as the test says, then the host:
	// the plug-in loads, changes the site at the post-load message, and the script plays.
	MQ_CHILD_SCENARIO(change_case)
	{
		host::Host  host{ { .plugin = change_plugin_file } };
		const auto  change = environment(case_variable);
		const auto  before = environment(before_variable);
		const auto& place = place_of(change);
		report("site", offset_text(place.site()));
		if (before == "other module") {
			report("other_target", fmt::format("{:X}", place.take_over(place.site())));
		} else if (before == "no code") {
			// A pointer to the game's data, as no loader and no plug-in would leave there.
			const auto data = address_of(&game_branch_setting);
			overwrite(place.wrong_site(), &data, sizeof(data));
		}
		const auto wrong = place.wrong_site();
		report("wrong_site", offset_text(wrong));
		report("wrong_bytes", hex_bytes(std::span{ reinterpret_cast<const std::uint8_t*>(wrong), place.wrong_length }));
		if (const auto pattern = environment(pattern_variable); !pattern.empty()) {
			report("matches", std::to_string(pattern_matches(pattern).size()));
		}
		start_game(host);
		host.send_message(0);
		standin::play_script(host);
	}

	std::filesystem::path change_log_path()
	{
		return plugin_log_path().parent_path() / "ChangeCases.log";
	}

	ScenarioRun play(const char* a_change, const char* a_before, const char* a_pattern = "")
	{
		::SetEnvironmentVariableA(case_variable, a_change);
		::SetEnvironmentVariableA(before_variable, a_before);
		::SetEnvironmentVariableA(pattern_variable, a_pattern);
		std::filesystem::remove(change_log_path());
		auto run = run_scenario("change_case");
		for (const auto* name : { case_variable, before_variable, pattern_variable }) {
			::SetEnvironmentVariableA(name, nullptr);
		}
		return run;
	}

	bool holds(const std::vector<std::string>& a_lines, const std::string& a_line)
	{
		return std::ranges::find(a_lines, a_line) != a_lines.end();
	}

	// One kind of change: the script line that shows it, the answers there of the game, of
	// the plug-in's function and of the other module's; the case that the plug-in is refused
	// in and the report's text, {0} the site's offset and {1} its bytes; the error record of
	// a site left to the other module, {0} the site's offset and {1} where it leads.
	struct Kind
	{
		const char* name;
		const char* change;
		const char* line;
		const char* own;
		const char* plugin;
		const char* other;
		const char* refused_change;
		const char* refused_before;
		const char* refusal;
		const char* left_alone;
	};

	void PrintTo(const Kind& a_kind, std::ostream* a_out)
	{
		*a_out << a_kind.name;
	}

	std::string answer(int a_round, const Kind& a_kind, const char* a_answer)
	{
		return fmt::format("game round {}: {} answered {}", a_round, a_kind.line, a_answer);
	}

	class ChangeKind : public ::testing::TestWithParam<Kind>
	{};

	TEST_P(ChangeKind, RunsInRoundOneAndIsUndoneForRoundTwo)
	{
		const auto& kind = GetParam();
		const auto  run = play(kind.change, "game");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		const auto lines = run.values("output");
		EXPECT_TRUE(holds(lines, answer(1, kind, kind.plugin))) << run.child.output;
		EXPECT_TRUE(holds(lines, answer(2, kind, kind.own))) << run.child.output;
		const auto log = read_file(change_log_path());
		EXPECT_NE(log.find(fmt::format("+0x{} is undone\r\n", run.value("site"))), std::string::npos) << log;
	}

	// Nothing is written, and the game ends before its script.
	TEST_P(ChangeKind, IsRefusedWithTheSitesBytesWhereTheSiteHoldsSomethingElse)
	{
		const auto& kind = GetParam();
		const auto  run = play(kind.refused_change, kind.refused_before);
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		const auto message = fmt::format(fmt::runtime(kind.refusal), run.value("wrong_site"), run.value("wrong_bytes")) + std::string{ incompatible };
		EXPECT_TRUE(run.child.boxes[0].text.starts_with("tests/e2e/ChangeCasesPlugin.cpp(")) << run.child.boxes[0].text;
		EXPECT_TRUE(run.child.boxes[0].text.ends_with("): " + message)) << run.child.boxes[0].text << "\nexpected: " << message;
		EXPECT_TRUE(run.values("output").empty()) << run.child.output;
	}

	TEST_P(ChangeKind, LeavesAnotherModulesChangeAloneNamingItAndTheGameAnswersThroughIt)
	{
		const auto& kind = GetParam();
		const auto  run = play(kind.change, "other module");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		const auto lines = run.values("output");
		EXPECT_TRUE(holds(lines, answer(1, kind, kind.other))) << run.child.output;
		EXPECT_TRUE(holds(lines, answer(2, kind, kind.other))) << run.child.output;
		const auto record = "] [E] " + fmt::format(fmt::runtime(kind.left_alone), run.value("site"), run.value("other_target")) + " (OtherModule.dll)" +
							std::string{ left_to_it } + "\r\n";
		const auto log = read_file(change_log_path());
		EXPECT_NE(log.find(record), std::string::npos) << "expected: " << record << "\nlog:\n"
													   << log;
	}

	INSTANTIATE_TEST_SUITE_P(E2E, ChangeKind,
		::testing::Values(
			// The plug-in's check answers the opposite of the game's: sprint starts on the release.
			Kind{ "five_byte_call", "sprint", "sprint release", "false, player sprinting", "true, player sprinting", "false, player walking", "sprint wrong", "game",
				"Unexpected code at the patch site, offset 0x{0}: {1}", "The patch site at offset 0x{0} already calls 0x{1}" },
			Kind{ "vtable_slot", "vtable", "vtable", "7", "1007", "507", "vtable wrong", "game", "Unexpected pointer in the vtable slot at offset 0x{0}: {1}",
				"The vtable slot at offset 0x{0} already leads to 0x{1}" },
			Kind{ "import_entry", "import", "import", "42", "1042", "542", "import", "no code",
				"Unexpected import entry for KERNEL32.dll!MulDiv in e2e_tests.exe at offset 0x{0}: {1}",
				"The import entry for KERNEL32.dll!MulDiv in e2e_tests.exe already leads to 0x{1}" },
			Kind{ "six_byte_indirect_call", "indirect call", "indirect call", "21", "1021", "521", "indirect call wrong", "game",
				"Unexpected code at the patch site, offset 0x{0}: {1}", "The patch site at offset 0x{0} already calls 0x{1}" },
			Kind{ "byte_patch", "branch", "branch", "31", "32", "531", "branch wrong", "game", "Unexpected code at the patch site, offset 0x{0}: {1}, where 74 06 was expected",
				"The patch site at offset 0x{0} already leads to 0x{1}" }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });

	struct PatternCase
	{
		const char* name;
		const char* change;
		const char* pattern;  // the plug-in's, as Pattern::text writes it
	};

	void PrintTo(const PatternCase& a_case, std::ostream* a_out)
	{
		*a_out << a_case.name;
	}

	class PatternPlace : public ::testing::TestWithParam<PatternCase>
	{};

	// The count is the one a plain search of the game's code finds.
	TEST_P(PatternPlace, ThatIsNotExactlyOneIsRefusedWithTheCount)
	{
		const auto& test = GetParam();
		const auto  run = play(test.change, "game", test.pattern);
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		EXPECT_NE(run.value("matches"), "1");
		const auto message = fmt::format("The pattern {} matches {} places in the game's code, not exactly one{}", test.pattern, run.value("matches"), incompatible);
		EXPECT_TRUE(run.child.boxes[0].text.ends_with("): " + message)) << run.child.boxes[0].text << "\nexpected: " << message;
	}

	INSTANTIATE_TEST_SUITE_P(E2E, PatternPlace,
		::testing::Values(PatternCase{ "matching_nothing", "no place", "B9 C7 1E 1D 01 FF 15 ?? ?? ?? ?? 48 83 C4 28" },
			PatternCase{ "matching_twice_or_more", "several places", "FF 15 ?? ?? ?? ?? 48 83 C4 28 C3" }),
		[](const auto& a_info) { return std::string{ a_info.param.name }; });
}
