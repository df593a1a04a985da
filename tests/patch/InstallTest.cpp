#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ImportHook.h"
#include "LogCapture.h"
#include "Patch/Install.h"
#include "Patch/Site.h"
#include "REL/Module.h"
#include "PatchedRoutines.h"
#include "SFSE/LiveCallSite.h"
#include "SFSE/Trampoline.h"
#include "support/Error.h"
#include "support/UniqueVirtualMemory.h"

// Each test case runs in a process of its own, so the changes of one never meet another.
namespace
{
	using SFSE::log::level;
	using bytes_t = std::vector<std::uint8_t>;
	using answer_t = int (*)();
	using code_page_t = UINT(WINAPI*)();

	// The plug-in's functions: each calls on to what its change handed back, so that its
	// answer shows both that it ran and that the game's routine is still reached.
	answer_t    game_call5 = nullptr;
	answer_t    game_jump5 = nullptr;
	answer_t    game_call6 = nullptr;
	answer_t    game_jump6 = nullptr;
	answer_t    game_virtual = nullptr;
	code_page_t game_code_page = nullptr;

	constexpr int plugin_factor = 10;

	int         plugin_call5() { return game_call5() * plugin_factor; }
	int         plugin_jump5() { return game_jump5() * plugin_factor; }
	int         plugin_call6() { return game_call6() * plugin_factor; }
	int         plugin_jump6() { return game_jump6() * plugin_factor; }
	int         plugin_virtual() { return game_virtual() * plugin_factor; }
	UINT WINAPI plugin_code_page() { return game_code_page() * plugin_factor; }

	// The places, by pattern: each follows its routine's marker instruction.
	constexpr Patch::Pattern call5_marker{ "B9 01 00 5A 0C E8" };
	constexpr Patch::Pattern jump5_marker{ "B9 02 00 5A 0C E9" };
	constexpr Patch::Pattern call6_marker{ "B9 03 00 5A 0C FF 15" };
	constexpr Patch::Pattern jump6_marker{ "B9 04 00 5A 0C FF 25" };
	constexpr Patch::Pattern vtable_load{ "41 B8 05 00 5A 0C 48 8D 05 ?? ?? ?? ?? FF 60 08" };
	constexpr Patch::Follow  vtable_address{ 9, 13 };
	constexpr Patch::Pattern branch_marker{ "BA 0E 00 5A 0C B8 07 00 5A 0C" };
	constexpr std::ptrdiff_t after_branch_marker = 10;
	constexpr Patch::Pattern long_marker{ "B9 0D 00 5A 0C ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? C3" };
	constexpr Patch::Pattern long_bytes{ "B8 09 00 5A 0C EB 05 B8 0A 00 5A 0C" };
	constexpr std::ptrdiff_t after_marker = 5;
	constexpr std::ptrdiff_t slot_1 = 8;
	constexpr std::ptrdiff_t slot_2 = 16;

	constexpr std::array changes{
		Patch::call5({ call5_marker, after_marker }, Patch::to<&plugin_call5>(&game_call5)),
		Patch::jump5({ jump5_marker, after_marker }, Patch::to<&plugin_jump5>(&game_jump5)),
		Patch::call6({ call6_marker, after_marker }, Patch::to<&plugin_call6>(&game_call6)),
		Patch::jump6({ jump6_marker, after_marker }, Patch::to<&plugin_jump6>(&game_jump6)),
		Patch::vtable_slot({ vtable_load, vtable_address, slot_1 }, Patch::to<&plugin_virtual>(&game_virtual)),
		Patch::import_entry({ "kernel32.DLL", "GetOEMCP" }, Patch::to<&plugin_code_page>(&game_code_page)),
		Patch::byte_patch({ branch_marker, after_branch_marker }, Patch::Pattern{ "EB 05" }, Patch::Bytes{ "90 90" }),
		Patch::byte_patch({ long_marker, after_marker }, long_bytes, Patch::Bytes{ "B8 0B 00 5A 0C 90 90 90 90 90 90 90" }),
	};

	std::uint64_t address(const void* a_pointer)
	{
		return reinterpret_cast<std::uint64_t>(a_pointer);
	}

	template <class Function>
	std::uint64_t code_address(Function* a_function)
	{
		return reinterpret_cast<std::uint64_t>(a_function);
	}

	bytes_t read(std::uint64_t a_address, std::size_t a_count)
	{
		const auto begin = reinterpret_cast<const std::uint8_t*>(a_address);
		return { begin, begin + a_count };
	}

	std::int32_t displacement_at(std::uint64_t a_address)
	{
		std::int32_t displacement = 0;
		std::memcpy(&displacement, reinterpret_cast<const void*>(a_address), sizeof(displacement));
		return displacement;
	}

	// The program's import entry of GetOEMCP, where patch_import_routine's FF 15 at +4 leads.
	std::uint64_t import_entry()
	{
		const auto call = code_address(&patch_import_routine) + 4;
		return call + Patch::branch6_length + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement_at(call + 2)));
	}

	// What another module would do: write over the game's code or data.
	void overwrite(std::uint64_t a_address, const bytes_t& a_bytes)
	{
		DWORD previous = 0;
		ASSERT_TRUE(::VirtualProtect(reinterpret_cast<void*>(a_address), a_bytes.size(), PAGE_EXECUTE_READWRITE, &previous));
		std::memcpy(reinterpret_cast<void*>(a_address), a_bytes.data(), a_bytes.size());
		::VirtualProtect(reinterpret_cast<void*>(a_address), a_bytes.size(), previous, &previous);
		::FlushInstructionCache(::GetCurrentProcess(), reinterpret_cast<void*>(a_address), a_bytes.size());
	}

	bytes_t little_endian(std::uint64_t a_value, std::size_t a_count)
	{
		bytes_t bytes(a_count);
		std::memcpy(bytes.data(), &a_value, a_count);
		return bytes;
	}

	bytes_t relative(std::uint8_t a_opcode, std::uint64_t a_site, std::uint64_t a_target)
	{
		auto bytes = little_endian(a_target - (a_site + 5), 5);
		bytes.insert(bytes.begin(), a_opcode);
		bytes.pop_back();
		return bytes;
	}

	bool contains(std::string_view a_text, std::string_view a_part)
	{
		return a_text.find(a_part) != std::string_view::npos;
	}

	// Another module's change: code in a block of memory outside every module, near the
	// game's code, that answers 5, and a pointer to it.
	class OtherModule
	{
	public:
		static constexpr int answer = 5;

		OtherModule() :
			_block(SFSE::Trampoline::do_create(0x1000, code_address(&patch_call5_routine)))
		{
			const std::array<std::uint8_t, 6> answer_5{ 0xB8, answer, 0, 0, 0, 0xC3 };
			std::memcpy(_block.get(), answer_5.data(), answer_5.size());
			const auto code_start = code();
			std::memcpy(_block.get() + slot_offset, &code_start, sizeof(code_start));
		}

		[[nodiscard]] std::uint64_t code() const { return address(_block.get()); }
		[[nodiscard]] std::uint64_t slot() const { return address(_block.get()) + slot_offset; }

	private:
		static constexpr std::size_t slot_offset = 0x100;
		support::UniqueVirtualMemory _block;
	};

	// One kind of change: its routine, the answers, and how another module would change its site.
	struct KindCase
	{
		const char*          name;
		const Patch::Change* change;
		int (*run)();
		std::uint64_t (*site)();
		std::size_t length;
		void (*take_over)(std::uint64_t a_site, const OtherModule& a_other);
	};

	void detour_call(std::uint64_t a_site, const OtherModule& a_other) { overwrite(a_site, relative(0xE8, a_site, a_other.code())); }
	void detour_jump(std::uint64_t a_site, const OtherModule& a_other) { overwrite(a_site, relative(0xE9, a_site, a_other.code())); }
	void through_other_slot(std::uint64_t a_site, const OtherModule& a_other)
	{
		overwrite(a_site + 2, little_endian(a_other.slot() - (a_site + Patch::branch6_length), 4));
	}
	void point_at_other(std::uint64_t a_site, const OtherModule& a_other) { overwrite(a_site, little_endian(a_other.code(), 8)); }

	// patch_branch_routine with a detour in place of its branch still answers the first value.
	int branch_routine_or_detour()
	{
		return patch_branch_routine();
	}

	const std::vector<KindCase> kinds{
		{ "5-byte call", &changes[0], &patch_call5_routine, [] { return code_address(&patch_call5_routine) + 5; }, 5, &detour_call },
		{ "5-byte jump", &changes[1], &patch_jump5_routine, [] { return code_address(&patch_jump5_routine) + 5; }, 5, &detour_jump },
		{ "6-byte indirect call", &changes[2], &patch_call6_routine, [] { return code_address(&patch_call6_routine) + 5; }, 6, &through_other_slot },
		{ "6-byte indirect jump", &changes[3], &patch_jump6_routine, [] { return code_address(&patch_jump6_routine) + 5; }, 6, &through_other_slot },
		{ "vtable slot", &changes[4], &patch_vtable_routine, [] { return address(&patch_vtable[1]); }, 8, &point_at_other },
		{ "import entry", &changes[5], &patch_import_routine, &import_entry, 8, &point_at_other },
		{ "byte patch", &changes[6], &branch_routine_or_detour, [] { return code_address(&patch_branch_routine) + 10; }, 2, &detour_jump },
		{ "long byte patch", &changes[7], &patch_long_routine, [] { return code_address(&patch_long_routine) + 5; }, 12, &detour_jump },
	};

	// The game's answers, read before anything changes; the plug-in's answer for each.
	struct Answers
	{
		int game;
		int plugin;
	};

	Answers answers_of(const KindCase& a_kind)
	{
		const auto game = a_kind.run();
		if (a_kind.change->kind == Patch::Kind::bytes) {
			return { game, a_kind.length == 2 ? 0x0C5A0008 : 0x0C5A000B };
		}
		return { game, game * plugin_factor };
	}

	std::vector<std::string> texts_at(const test::LogCapture& a_capture, level a_level)
	{
		std::vector<std::string> texts;
		for (const auto& record : a_capture.records()) {
			if (record.level == a_level) {
				texts.push_back(record.text);
			}
		}
		return texts;
	}

	std::string game_name()
	{
		return SFSE::module_name_at(REL::game_module().base());
	}

	class Install : public ::testing::Test
	{
	protected:
		void SetUp() override { SFSE::trampoline_instance().create(Patch::trampoline_size(changes)); }
	};

	TEST(TrampolineSize, IsAStubOrAPointerForEachChangeInWholeUnits)
	{
		static_assert(Patch::trampoline_size(std::span{ changes }.first(1)) == 16, "one 5-byte change asks for 16 bytes, as the host has always been asked");
		static_assert(Patch::trampoline_size(changes) == 48, "two stubs and two pointers: 44 bytes");
		static_assert(Patch::trampoline_size(std::span{ changes }.subspan(4)) == 0);
	}

	TEST_F(Install, EachKindRunsThePluginsFunctionAndUndoRestoresTheGamesAnswer)
	{
		for (const auto& kind : kinds) {
			SCOPED_TRACE(kind.name);
			const auto answers = answers_of(kind);
			const auto before = read(kind.site(), kind.length);

			test::LogCapture capture;
			auto             installed = Patch::install(*kind.change);
			EXPECT_EQ(std::vector(installed.outcomes().begin(), installed.outcomes().end()), std::vector{ Patch::Outcome::made });
			EXPECT_EQ(kind.run(), answers.plugin);
			const auto made = texts_at(capture, level::info);
			ASSERT_EQ(made.size(), 1U);
			EXPECT_TRUE(contains(made[0], fmt::format("at {}+0x{:X} ", game_name(), kind.site() - REL::game_module().base()))) << made[0];

			installed.undo();
			EXPECT_EQ(kind.run(), answers.game);
			EXPECT_EQ(read(kind.site(), kind.length), before);
		}
		EXPECT_EQ(game_code_page, reinterpret_cast<code_page_t>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetOEMCP"))));
	}

	TEST_F(Install, LogLineNamesKindPlaceAndTheTargetsModule)
	{
		test::LogCapture capture;
		(void)Patch::install(changes[0]);
		const auto offset = code_address(&patch_call5_routine) + 5 - REL::game_module().base();
		EXPECT_EQ(texts_at(capture, level::info), std::vector{ fmt::format("The 5-byte call at {0}+0x{1:X} now leads to {0}", game_name(), offset) });
	}

	TEST_F(Install, SiteOfAnotherModulesChangeIsLeftAloneWithAnErrorLine)
	{
		const OtherModule other;
		for (const auto& kind : kinds) {
			SCOPED_TRACE(kind.name);
			kind.take_over(kind.site(), other);
			const auto before = read(kind.site(), kind.length);
			const auto answer = kind.run();

			test::LogCapture capture;
			auto             installed = Patch::install(*kind.change);
			EXPECT_EQ(std::vector(installed.outcomes().begin(), installed.outcomes().end()), std::vector{ Patch::Outcome::left_alone });
			EXPECT_EQ(read(kind.site(), kind.length), before);
			EXPECT_EQ(kind.run(), answer);
			const auto errors = texts_at(capture, level::error);
			ASSERT_EQ(errors.size(), 1U);
			EXPECT_TRUE(contains(errors[0], fmt::format("already {} 0x{:X} (no module), most likely another plug-in's patch; it is left as it is",
												kind.change->kind == Patch::Kind::call5 || kind.change->kind == Patch::Kind::call6 ? "calls" : kind.change->kind == Patch::Kind::jump5 || kind.change->kind == Patch::Kind::jump6 ? "jumps to" :
																																																									"leads to",
												other.code())))
				<< errors[0];
		}
	}

	TEST_F(Install, FiveByteCallLeftAloneKeepsItsLine)
	{
		const OtherModule other;
		const auto        site = kinds[0].site();
		detour_call(site, other);
		test::LogCapture capture;
		(void)Patch::install(changes[0]);
		EXPECT_EQ(texts_at(capture, level::error),
			std::vector{ fmt::format("The patch site at offset 0x{:X} already calls 0x{:X} (no module), most likely another plug-in's patch; it is left as it is",
				site - REL::game_module().base(), other.code()) });
	}

	TEST_F(Install, ChangeMadeBeforeIsFoundMadeAndLeftToItsOwner)
	{
		for (const auto& kind : kinds) {
			SCOPED_TRACE(kind.name);
			const auto answers = answers_of(kind);
			auto       first = Patch::install(*kind.change);
			const auto made = read(kind.site(), kind.length);
			const auto used = SFSE::trampoline_instance().arena_used();

			auto again = Patch::install(*kind.change);
			EXPECT_EQ(std::vector(again.outcomes().begin(), again.outcomes().end()), std::vector{ Patch::Outcome::found_made });
			EXPECT_EQ(read(kind.site(), kind.length), made);
			EXPECT_EQ(SFSE::trampoline_instance().arena_used(), used);
			EXPECT_EQ(kind.run(), answers.plugin);

			again.undo();
			EXPECT_EQ(kind.run(), answers.plugin);
			first.undo();
			EXPECT_EQ(kind.run(), answers.game);
		}
	}

	// Each kind at a place that holds something else: refused at the caller's line, with the
	// bytes found, before anything is taken from the trampoline or written.
	TEST_F(Install, SiteThatHoldsSomethingElseIsRefusedWithItsBytes)
	{
		static constexpr std::array misplaced{
			Patch::call5({ call5_marker }, Patch::to<&plugin_call5>()),
			Patch::jump5({ call5_marker, after_marker }, Patch::to<&plugin_jump5>()),
			Patch::call6({ jump6_marker, after_marker }, Patch::to<&plugin_call6>()),
			Patch::jump6({ jump6_marker }, Patch::to<&plugin_jump6>()),
			Patch::vtable_slot({ vtable_load, vtable_address, slot_2 }, Patch::to<&plugin_virtual>()),
			Patch::byte_patch({ branch_marker, after_branch_marker }, Patch::Pattern{ "EB 06" }, Patch::Bytes{ "90 90" }),
		};
		const auto       base = REL::game_module().base();
		const auto       text = [](std::uint64_t a_site, std::size_t a_length) { return Patch::bytes_text(read(a_site, a_length), a_length); };
		const std::array expected{
			fmt::format("Unexpected code at the patch site, offset 0x{:X}: B9 01 00 5A 0C\n", code_address(&patch_call5_routine) - base),
			fmt::format("Unexpected code at the patch site, offset 0x{:X}: {}\n", kinds[0].site() - base, text(kinds[0].site(), 5)),
			fmt::format("Unexpected code at the patch site, offset 0x{:X}: {}\n", kinds[3].site() - base, text(kinds[3].site(), 6)),
			fmt::format("Unexpected code at the patch site, offset 0x{:X}: B9 04 00 5A 0C FF\n", code_address(&patch_jump6_routine) - base),
			fmt::format("Unexpected pointer in the vtable slot at offset 0x{:X}: {}\n", address(&patch_vtable[2]) - base, text(address(&patch_vtable[2]), 8)),
			fmt::format("Unexpected code at the patch site, offset 0x{:X}: EB 05, where EB 06 was expected\n", kinds[6].site() - base),
		};
		for (std::size_t i = 0; i < misplaced.size(); ++i) {
			SCOPED_TRACE(expected[i]);
			const auto line = __LINE__ + 2;
			try {
				(void)Patch::install(std::span{ misplaced }.subspan(i, 1));
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				EXPECT_TRUE(std::string_view{ e.what() }.starts_with(expected[i])) << e.what();
				EXPECT_TRUE(contains(e.what(), "This means this script extender plugin is incompatible with this version of the game, and thus does not support it."));
				EXPECT_EQ(e.where().line, line);
				EXPECT_TRUE(contains(e.where().file_name, "InstallTest.cpp"));
			}
			EXPECT_EQ(SFSE::trampoline_instance().arena_used(), 0U);
		}
		EXPECT_EQ(patch_call5_routine(), 7);
	}

	TEST_F(Install, ImportEntryThatLeadsToNoCodeIsRefusedWithItsBytes)
	{
		overwrite(import_entry(), little_endian(address(&patch_data_word), 8));
		try {
			(void)Patch::install(changes[5]);
			ADD_FAILURE() << "not refused";
		} catch (const support::Error& e) {
			EXPECT_TRUE(std::string_view{ e.what() }.starts_with(fmt::format("Unexpected import entry for kernel32.DLL!GetOEMCP in {} at offset 0x{:X}: {}\n", game_name(),
				import_entry() - REL::game_module().base(), Patch::bytes_text(little_endian(address(&patch_data_word), 8), 8))))
				<< e.what();
		}
	}

	// One refusal stops the whole set before its first change is made.
	TEST_F(Install, RefusalOfOneChangeLeavesEveryOtherAsItWas)
	{
		static constexpr std::array set{
			changes[0],
			Patch::byte_patch({ branch_marker, after_branch_marker }, Patch::Pattern{ "EB 06" }, Patch::Bytes{ "90 90" }),
		};
		const auto before = read(kinds[0].site(), 5);
		EXPECT_THROW((void)Patch::install(set), support::Error);
		EXPECT_EQ(read(kinds[0].site(), 5), before);
		EXPECT_EQ(SFSE::trampoline_instance().arena_used(), 0U);
	}

	TEST_F(Install, PatternThatDoesNotMatchOnceIsRefusedWithTheCount)
	{
		static constexpr std::array set{
			Patch::byte_patch({ Patch::Pattern{ "B8 0C 00 5A 0C C3" } }, Patch::Pattern{ "B8" }, Patch::Bytes{ "B9" }),
			Patch::byte_patch({ Patch::Pattern{ "B8 0D 00 5A 0C C3" } }, Patch::Pattern{ "B8" }, Patch::Bytes{ "B9" }),
		};
		const std::array expected{ "The pattern B8 0C 00 5A 0C C3 matches 2 places in the game's code, not exactly one\n",
			"The pattern B8 0D 00 5A 0C C3 matches 0 places in the game's code, not exactly one\n" };
		for (std::size_t i = 0; i < set.size(); ++i) {
			try {
				(void)Patch::install(std::span{ set }.subspan(i, 1));
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				EXPECT_TRUE(std::string_view{ e.what() }.starts_with(expected[i])) << e.what();
			}
		}
	}

	// A kind's value that Patch::Kind does not name, as a cast makes it: refused at the
	// caller's line, with nothing of the set changed.
	constexpr Patch::Change unknown_kind{ .kind = static_cast<Patch::Kind>(99), .place = { call5_marker, after_marker }, .replacement = Patch::to<&plugin_call5>() };
	constexpr std::array    call5_and_unknown_kind{ changes[0], unknown_kind };

	TEST_F(Install, ChangeOfAKindThatKindDoesNotNameIsRefused)
	{
		const auto before = read(kinds[0].site(), 5);
		const auto line = __LINE__ + 2;
		try {
			(void)Patch::install(call5_and_unknown_kind);
			ADD_FAILURE() << "not refused";
		} catch (const support::Error& e) {
			EXPECT_EQ(std::string_view{ e.what() }, "A change of kind 99 cannot be made: Patch::Kind names no such kind");
			EXPECT_EQ(e.where().line, line);
		}
		EXPECT_EQ(read(kinds[0].site(), 5), before);
		EXPECT_EQ(SFSE::trampoline_instance().arena_used(), 0U);
	}

	TEST_F(Install, ImportThatTheModuleDoesNotHaveIsRefused)
	{
		static constexpr auto missing = Patch::import_entry({ "kernel32.dll", "Beep" }, Patch::to<&plugin_code_page>());
		try {
			(void)Patch::install(missing);
			ADD_FAILURE() << "not refused";
		} catch (const support::Error& e) {
			EXPECT_TRUE(std::string_view{ e.what() }.starts_with(fmt::format("{} imports no kernel32.dll!Beep\n", game_name()))) << e.what();
		}
	}

	TEST_F(Install, SeveralChangesUndoTheLastFirst)
	{
		std::vector<Answers> answers;
		for (const auto& kind : kinds) {
			answers.push_back(answers_of(kind));
		}
		test::LogCapture capture;
		auto             installed = Patch::install(changes);
		for (std::size_t i = 0; i < kinds.size(); ++i) {
			EXPECT_EQ(kinds[i].run(), answers[i].plugin) << kinds[i].name;
		}
		installed.undo();
		std::vector<std::string> undone;
		for (const auto& text : texts_at(capture, level::info)) {
			if (contains(text, "is undone")) {
				undone.push_back(text);
			}
		}
		ASSERT_EQ(undone.size(), kinds.size());
		for (std::size_t i = 0; i < kinds.size(); ++i) {
			const auto& kind = kinds[kinds.size() - 1 - i];
			EXPECT_EQ(undone[i],
				fmt::format("The {} at {}+0x{:X} is undone", kind.length == 12 ? "byte patch" : kind.name, game_name(), kind.site() - REL::game_module().base()));
		}
		EXPECT_EQ(patch_call5_routine(), 7);
		EXPECT_EQ(patch_long_routine(), 0x0C5A0009);
	}

	// Another module wrote over the change: the refusal names the site and the module it
	// leads to now, and the site stays the other module's.
	TEST_F(Install, UndoOfASiteThatAnotherModuleChangedIsRefused)
	{
		const OtherModule other;
		for (const auto& kind : kinds) {
			SCOPED_TRACE(kind.name);
			auto installed = Patch::install(*kind.change);
			kind.take_over(kind.site(), other);
			const auto taken_over = read(kind.site(), kind.length);
			try {
				installed.undo();
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				EXPECT_TRUE(contains(e.what(), fmt::format("at {}+0x{:X} cannot be undone: it no longer holds this plug-in's change", game_name(),
												   kind.site() - REL::game_module().base())))
					<< e.what();
				EXPECT_TRUE(contains(e.what(), fmt::format("leading to 0x{:X} (no module)", other.code()))) << e.what();
			}
			EXPECT_EQ(read(kind.site(), kind.length), taken_over);
		}
	}

	// One refused site stops the whole undo before anything is put back.
	TEST_F(Install, UndoRefusedForOneChangePutsBackNone)
	{
		const OtherModule other;
		auto              installed = Patch::install(std::array{ changes[6], changes[0] });
		kinds[0].take_over(kinds[0].site(), other);
		EXPECT_THROW(installed.undo(), support::Error);
		EXPECT_EQ(patch_branch_routine(), 0x0C5A0008);
	}

	// The changes of the sets below, beside each kind's own.
	constexpr auto over_call5_displacement = Patch::byte_patch({ call5_marker, after_marker + 4 }, Patch::Pattern{ "FF" }, Patch::Bytes{ "90" });
	constexpr auto inside_long_bytes = Patch::byte_patch({ long_marker, after_marker + 7 }, Patch::Pattern{ "B8" }, Patch::Bytes{ "B9" });
	constexpr auto new_immediate = Patch::byte_patch({ long_marker, after_marker }, Patch::Pattern{ "B8 ?? ?? ?? ??" }, Patch::Bytes{ "B8 2A 00 00 00" });
	constexpr auto call5_elsewhere = Patch::call5({ call5_marker, after_marker }, Patch::to<&plugin_jump5>(&game_jump5));
	constexpr auto jump5_to_call5 = Patch::jump5({ jump5_marker, after_marker }, Patch::to<&plugin_call5>(&game_call5));
	constexpr auto vtable_slot_elsewhere = Patch::vtable_slot({ vtable_load, vtable_address, slot_1 }, Patch::to<&plugin_call5>());
	constexpr auto operand_past_instruction = Patch::vtable_slot({ vtable_load, Patch::Follow{ SIZE_MAX - 1, 8 }, slot_1 }, Patch::to<&plugin_virtual>());
	constexpr auto other_modules_missing_import = Patch::import_entry({ "ntdll.dll", "NoSuchExport", "kernel32.dll" }, Patch::to<&plugin_code_page>());

	// The sets, as constants: copied at run time, their patterns could land in the program's
	// code as immediates, and match there too.
	constexpr std::array call5_and_bytes_over_it{ changes[0], over_call5_displacement };
	constexpr std::array two_call5_at_one_site{ changes[0], call5_elsewhere };
	constexpr std::array vtable_slot_twice{ changes[4], changes[1], vtable_slot_elsewhere };
	constexpr std::array bytes_inside_bytes{ changes[7], inside_long_bytes };
	constexpr std::array call5_and_jump5{ changes[0], changes[1] };
	constexpr std::array vtable_slot_and_call5{ changes[4], changes[0] };
	constexpr std::array call5_and_bad_follow{ changes[0], operand_past_instruction };
	constexpr std::array call5_and_missing_import{ changes[0], other_modules_missing_import };
	constexpr std::array call5_and_bytes{ changes[0], changes[6] };
	constexpr std::array call5_and_vtable_slot{ changes[0], changes[4] };
	constexpr std::array vtable_slot_import_and_jump6{ changes[4], changes[5], changes[3] };
	constexpr std::array call5_and_jump5_to_it{ changes[0], jump5_to_call5 };

	std::string where(std::uint64_t a_site)
	{
		return fmt::format("{}+0x{:X}", game_name(), a_site - REL::game_module().base());
	}

	// What every site of the test program holds and what its routine answers.
	struct GameState
	{
		std::vector<bytes_t> sites;
		std::vector<int>     answers;
	};

	GameState game_state()
	{
		GameState state;
		for (const auto& kind : kinds) {
			state.sites.push_back(read(kind.site(), kind.length));
		}
		return state;
	}

	GameState game_state_and_answers()
	{
		auto state = game_state();
		for (const auto& kind : kinds) {
			state.answers.push_back(kind.run());
		}
		return state;
	}

	std::array<void**, 6> variables()
	{
		return { reinterpret_cast<void**>(&game_call5), reinterpret_cast<void**>(&game_jump5), reinterpret_cast<void**>(&game_call6),
			reinterpret_cast<void**>(&game_jump6), reinterpret_cast<void**>(&game_virtual), reinterpret_cast<void**>(&game_code_page) };
	}

	// Every site holds what it held, every routine answers as the game's does, and no
	// variable of the plug-in's received a routine of the game's. Sites and variables found
	// otherwise are set right, so that the next case starts from the game's own.
	void expect_as_before(const GameState& a_before)
	{
		const auto now = game_state();
		EXPECT_EQ(now.sites, a_before.sites);
		if (now.sites == a_before.sites) {
			EXPECT_EQ(game_state_and_answers().answers, a_before.answers);
		}
		for (std::size_t i = 0; i < kinds.size(); ++i) {
			if (now.sites[i] != a_before.sites[i]) {
				overwrite(kinds[i].site(), a_before.sites[i]);
			}
		}
		for (auto* variable : variables()) {
			EXPECT_EQ(*variable, nullptr);
			*variable = nullptr;
		}
	}

	// The default trampoline with a_size bytes near the game's code; with none, a block of
	// a_far's, out of every site's reach.
	void give_trampoline(std::size_t a_size, support::UniqueVirtualMemory& a_far)
	{
		if (a_size != 0) {
			SFSE::trampoline_instance().create(a_size);
			return;
		}
		constexpr std::size_t far_size = 0x10000;
		a_far.reset(::VirtualAlloc(nullptr, far_size, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_EXECUTE_READWRITE));
		ASSERT_TRUE(a_far.valid());
		ASSERT_FALSE(SFSE::Trampoline::reaches(kinds[0].site() + 5, address(a_far.get())));
		SFSE::trampoline_instance().adopt_arena(a_far.get(), far_size, {});
	}

	// A set that install refuses before it writes anything, with a trampoline of that many
	// bytes (0: one out of reach), and how the refusal begins.
	struct RefusedSet
	{
		const char*                    name;
		std::span<const Patch::Change> set;
		std::size_t                    trampoline;
		std::function<std::string()>   refusal;
	};

	TEST_F(Install, SetThatCannotBeMadeWholeIsRefusedBeforeItsFirstWrite)
	{
		const auto                    base = REL::game_module().base();
		const std::array              below_the_image{ Patch::call5(Patch::Place{ Patch::Address{ kinds[0].site() } }, Patch::to<&plugin_call5>(&game_call5)),
            Patch::call5(Patch::Place{ Patch::Address{ base - 0x1000 } }, Patch::to<&plugin_jump5>()) };
		const auto                    kernel32 = SFSE::module_name_at(address(::GetModuleHandleW(L"kernel32.dll")));
		const std::vector<RefusedSet> sets{
			{ "a 5-byte call and a byte patch over its displacement", call5_and_bytes_over_it, 16,
				[] {
					return fmt::format("The byte patch at {} overlaps the 5-byte call at {}, changes 2 and 1 of the set", where(kinds[0].site() + 4), where(kinds[0].site()));
				} },
			{ "two 5-byte calls at one site to two functions", two_call5_at_one_site, 32,
				[] { return fmt::format("The 5-byte call at {0} overlaps the 5-byte call at {0}, changes 2 and 1 of the set", where(kinds[0].site())); } },
			{ "a vtable slot changed twice", vtable_slot_twice, 16,
				[] { return fmt::format("The vtable slot at {0} overlaps the vtable slot at {0}, changes 3 and 1 of the set", where(kinds[4].site())); } },
			{ "a byte patch inside a longer one", bytes_inside_bytes, 16,
				[] { return fmt::format("The byte patch at {} overlaps the byte patch at {}, changes 2 and 1", where(kinds[7].site() + 7), where(kinds[7].site())); } },
			{ "two 5-byte changes to two functions in a 16-byte trampoline", call5_and_jump5, 16,
				[] { return std::string{ "Failed to handle allocation request: the changes need 28 bytes of the trampoline, and 16 of its 16 bytes are left" }; } },
			{ "a 5-byte call after a vtable slot, with the trampoline out of its reach", vtable_slot_and_call5, 0,
				[] { return std::string{ "displacement is out of range" }; } },
			{ "a place that follows an operand lying past its instruction", call5_and_bad_follow, 16,
				[] {
					return fmt::format("The instruction to follow at offset 0x{:X} is given as 8 bytes long with its 32-bit operand at byte {}, which does not fit in it",
						code_address(&patch_vtable_routine) - REL::game_module().base(), SIZE_MAX - 1);
				} },
			{ "a place below the game's image", below_the_image, 16,
				[] { return std::string{ "Unexpected code at the patch site, offset -0x1000: ?? ?? ?? ?? ??\n" }; } },
			{ "an import that another module does not have", call5_and_missing_import, 16,
				[&] {
					return fmt::format("{0} imports no ntdll.dll!NoSuchExport\nThe change names {0}, not the game, so this is the plug-in's own mistake", kernel32);
				} },
		};
		for (const auto& set : sets) {
			SCOPED_TRACE(set.name);
			support::UniqueVirtualMemory far_block;
			give_trampoline(set.trampoline, far_block);
			const auto before = game_state_and_answers();
			const auto line = __LINE__ + 2;
			try {
				(void)Patch::install(set.set);
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				EXPECT_TRUE(std::string_view{ e.what() }.starts_with(set.refusal())) << e.what() << "\nexpected: " << set.refusal();
				EXPECT_EQ(e.where().line, line);
			}
			EXPECT_EQ(SFSE::trampoline_instance().arena_used(), 0U);
			expect_as_before(before);
			SFSE::trampoline_instance().reset();
		}
	}

	// VirtualProtect refuses the pages under the ranges given, and lets another writer change
	// a site as the protection is given back after its write, once.
	class ProtectionHook
	{
	public:
		struct Range
		{
			std::uint64_t start;
			std::size_t   length;

			[[nodiscard]] bool meets(std::uint64_t a_start, std::size_t a_length) const { return a_start < start + length && start < a_start + a_length; }
		};

		explicit ProtectionHook(std::vector<Range> a_refused, std::optional<Range> a_overwritten = std::nullopt)
		{
			refused = std::move(a_refused);
			overwritten = a_overwritten;
			_original = standin::replace_import(nullptr, "kernel32.dll", "VirtualProtect", reinterpret_cast<const void*>(&protect));
		}
		~ProtectionHook() { standin::replace_import(nullptr, "kernel32.dll", "VirtualProtect", _original); }

		ProtectionHook(const ProtectionHook&) = delete;
		ProtectionHook& operator=(const ProtectionHook&) = delete;

		static constexpr std::uint8_t other_writers_byte = 0xCC;

	private:
		using protect_t = decltype(&::VirtualProtect);

		static BOOL WINAPI protect(LPVOID a_address, SIZE_T a_size, DWORD a_protection, PDWORD a_previous)
		{
			const auto start = address(a_address);
			if (std::ranges::any_of(refused, [&](const Range& a_range) { return a_range.meets(start, a_size); })) {
				::SetLastError(ERROR_ACCESS_DENIED);
				return FALSE;
			}
			const bool giving_back = a_protection != PAGE_EXECUTE_READWRITE && a_protection != PAGE_READWRITE;
			if (overwritten && overwritten->meets(start, a_size) && giving_back) {
				std::memset(reinterpret_cast<void*>(overwritten->start), other_writers_byte, overwritten->length);
				overwritten.reset();
			}
			return real(a_address, a_size, a_protection, a_previous);
		}

		// Not the import: the hook takes its place while it is written.
		static inline const auto           real = reinterpret_cast<protect_t>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "VirtualProtect")));
		static inline std::vector<Range>   refused;
		static inline std::optional<Range> overwritten;
		void*                              _original = nullptr;
	};

	ProtectionHook::Range range_of(const KindCase& a_kind)
	{
		return { a_kind.site(), a_kind.length };
	}

	TEST_F(Install, WriteThatTheSystemRefusesIsARefusedChange)
	{
		std::vector<ProtectionHook::Range> every_site;
		std::ranges::transform(kinds, std::back_inserter(every_site), &range_of);
		for (const auto& kind : kinds) {
			SCOPED_TRACE(kind.name);
			const auto           before = read(kind.site(), kind.length);
			const ProtectionHook refused{ every_site };
			try {
				(void)Patch::install(*kind.change);
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				const bool through_trampoline = kind.length == 5 || kind.length == 6;
				EXPECT_TRUE(contains(e.what(), "could not be written")) << e.what();
				EXPECT_TRUE(contains(e.what(), through_trampoline ? fmt::format("it still holds {}", Patch::bytes_text(before, kind.length)) : fmt::format("the system refused with error 0x{:08X}", ERROR_ACCESS_DENIED)))
					<< e.what();
			}
			EXPECT_EQ(read(kind.site(), kind.length), before);
		}
	}

	// A set whose write fails part way, where the system refuses the pages of the kinds
	// given or another writer changes one's site as it is written: what the set wrote is
	// put back, and the refusal ends with what. The variables of the changes it came to
	// keep the game's routines: a thread that entered the plug-in's function before the
	// put-back still calls on to the game.
	struct FailedSet
	{
		const char*                    name;
		std::span<const Patch::Change> set;
		std::vector<std::size_t>       refused;
		std::optional<std::size_t>     overwritten;
		std::vector<std::size_t>       handed_back;
		std::function<std::string()>   refusal;
	};

	// Calls each kind's variable that a_kinds name, which must hold the game's routine.
	void expect_variables_call_the_game(const std::vector<std::size_t>& a_kinds, const GameState& a_before)
	{
		const std::array<answer_t, 5> routines{ game_call5, game_jump5, game_call6, game_jump6, game_virtual };
		for (const auto kind : a_kinds) {
			SCOPED_TRACE(kinds[kind].name);
			const auto variable = *variables()[kind];
			ASSERT_NE(variable, nullptr);
			EXPECT_EQ(kind < routines.size() ? routines[kind]() : static_cast<int>(game_code_page()), a_before.answers[kind]);
		}
		for (auto* variable : variables()) {
			*variable = nullptr;
		}
	}

	TEST_F(Install, WriteThatFailsPartWayPutsBackWhatTheSetWrote)
	{
		const auto                   refused = fmt::format("the system refused with error 0x{:08X}", ERROR_ACCESS_DENIED);
		const std::vector<FailedSet> sets{
			{ "a 5-byte call, then a byte patch whose page refuses", call5_and_bytes, { 6 }, std::nullopt, { 0 },
				[&] { return fmt::format("The byte patch at {} could not be written: {}; put back as before: the 5-byte call at {}", where(kinds[6].site()), refused, where(kinds[0].site())); } },
			{ "a 5-byte call, then a vtable slot whose page refuses", call5_and_vtable_slot, { 4 }, std::nullopt, { 0, 4 },
				[&] { return fmt::format("The vtable slot at {} could not be written: {}; put back as before: the 5-byte call at {}", where(kinds[4].site()), refused, where(kinds[0].site())); } },
			{ "a vtable slot and an import entry, then a 6-byte jump whose site refuses", vtable_slot_import_and_jump6, { 3 }, std::nullopt, { 4, 5, 3 },
				[] {
					return fmt::format("The 6-byte indirect jump at {} could not be written: it still holds {}; put back as before: the import entry at {}, the vtable slot at {}",
						where(kinds[3].site()), Patch::bytes_text(read(kinds[3].site(), 6), 6), where(import_entry()), where(kinds[4].site()));
				} },
			{ "a 5-byte call, then a byte patch that another writer changes as it is written", call5_and_bytes, {}, 6, { 0 },
				[] {
					return fmt::format("The byte patch at {0} could not be written: it holds CC CC where 90 90 was written; put back as before: the byte patch at {0}, the 5-byte call at {1}",
						where(kinds[6].site()), where(kinds[0].site()));
				} },
		};
		for (const auto& set : sets) {
			SCOPED_TRACE(set.name);
			SFSE::trampoline_instance().create(Patch::trampoline_size(set.set));
			const auto                         before = game_state_and_answers();
			const auto                         refusal = set.refusal();
			std::vector<ProtectionHook::Range> refused_ranges;
			std::ranges::transform(set.refused, std::back_inserter(refused_ranges), [](std::size_t a_kind) { return range_of(kinds[a_kind]); });
			try {
				const ProtectionHook hook{ refused_ranges, set.overwritten ? std::optional{ range_of(kinds[*set.overwritten]) } : std::nullopt };
				(void)Patch::install(set.set);
				ADD_FAILURE() << "not refused";
			} catch (const support::Error& e) {
				EXPECT_TRUE(std::string_view{ e.what() }.ends_with(refusal)) << e.what() << "\nexpected: " << refusal;
			}
			expect_variables_call_the_game(set.handed_back, before);
			expect_as_before(before);
		}
	}

	// A site's new bytes are read back as themselves, even where they still fit the pattern
	// of the game's: an immediate, for instance.
	TEST_F(Install, ByteThatStillFitTheExpectedPatternAreMadeAndUndone)
	{
		const auto before = read(kinds[7].site(), 5);
		auto       installed = Patch::install(new_immediate);
		EXPECT_EQ(std::vector(installed.outcomes().begin(), installed.outcomes().end()), std::vector{ Patch::Outcome::made });
		EXPECT_EQ(patch_long_routine(), 42);
		installed.undo();
		EXPECT_EQ(read(kinds[7].site(), 5), before);
		EXPECT_EQ(patch_long_routine(), 0x0C5A0009);
	}

	// A stub is taken once for each function, shared by the set's changes and by later sets,
	// and a site found made takes none: a 16-byte trampoline holds one stub, for all of these.
	TEST_F(Install, TrampolineRoomIsCountedForTheStubsTheSetMakes)
	{
		using enum Patch::Outcome;
		SFSE::trampoline_instance().create(Patch::trampoline_unit);
		auto first = Patch::install(call5_and_jump5_to_it);
		EXPECT_EQ(std::vector(first.outcomes().begin(), first.outcomes().end()), (std::vector{ made, made }));
		first.undo();
		auto second = Patch::install(call5_and_jump5_to_it);
		EXPECT_EQ(std::vector(second.outcomes().begin(), second.outcomes().end()), (std::vector{ made, made }));
		auto third = Patch::install(call5_and_jump5_to_it);
		EXPECT_EQ(std::vector(third.outcomes().begin(), third.outcomes().end()), (std::vector{ found_made, found_made }));
		EXPECT_EQ(SFSE::trampoline_instance().arena_used(), SFSE::Trampoline::branch5_stub_size);
		EXPECT_EQ(patch_call5_routine(), 70);
		EXPECT_EQ(patch_jump5_routine(), 70);
		second.undo();
		EXPECT_EQ(patch_call5_routine(), 7);
		EXPECT_EQ(patch_jump5_routine(), 7);
	}
}
