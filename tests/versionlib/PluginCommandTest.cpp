// versionlib plugin as plug-in authors run it, on DLLs built byte by byte.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ByteWriter.h"
#include "DllFixture.h"
#include "Program.h"

namespace
{
	namespace fs = std::filesystem;
	using SFSE::PluginVersionRecord;

	// What the command prints for format_2_record(), up to and including the blank line before the
	// decisions. Tests compare it byte for byte, so a change to that record or to the label column
	// has to be made here too.
	constexpr char project_fields[] =
		"data_version               1\n"
		"plugin_version             5.0.0.0 (0x05000000)\n"
		"name                       Moravelquintarde\n"
		"author                     tolvermanqui\n"
		"address_independence       0x00000002 (address_library_format_2)\n"
		"structure_independence     0x00000008 (layout_1_14_70)\n"
		"compatible_versions        none\n"
		"extender_version_required  0 (any)\n"
		"reserved_non_breaking      0x00000000\n"
		"reserved_breaking          0x00000000\n"
		"\n";

	constexpr char incompatible[] = "disabled, incompatible with current version of the game";
	constexpr char loads_with_library[] = "loads, given versionlib-A-B-C-0.bin of the running build in Data\\SFSE\\Plugins (without it: disabled, address library needs to be updated)";

	// GoogleTest makes a new fixture object per test, so each test has a scratch folder of its
	// own. Every run_on within one test writes the same plugin.dll, and a later run replaces the
	// DLL of an earlier one.
	class PluginCommand : public ::testing::Test
	{
	protected:
		// Writes the DLL and runs the command on it.
		test::Run run_on(const std::vector<std::byte>& a_dll, std::vector<std::string> a_more = {})
		{
			std::ofstream out(dll(), std::ios_base::binary | std::ios_base::trunc);
			out.write(reinterpret_cast<const char*>(a_dll.data()), static_cast<std::streamsize>(a_dll.size()));
			// Closing flushes the bytes to the file; out is still in scope while the command runs,
			// which could otherwise find the DLL cut short.
			out.close();
			a_more.insert(a_more.begin(), { "plugin", dll() });
			return test::run_versionlib(a_more, _scratch.path());
		}

		test::Run run_on(const PluginVersionRecord& a_record, std::vector<std::string> a_more = {})
		{
			return run_on(test::build_dll({ .record = a_record }).bytes, std::move(a_more));
		}

		[[nodiscard]] std::string dll() const { return (_scratch.path() / "plugin.dll").string(); }

	private:
		test::ScratchFolder _scratch;
	};

	// Splits at newlines and drops them. Text after the last newline is left out: a, newline, b
	// gives only a.
	std::vector<std::string> lines_of(const std::string& a_text)
	{
		std::vector<std::string> lines;
		std::size_t              pos = 0;
		for (auto end = a_text.find('\n'); end != std::string::npos; end = a_text.find('\n', pos)) {
			lines.push_back(a_text.substr(pos, end - pos));
			pos = end + 1;
		}
		return lines;
	}

	TEST_F(PluginCommand, ShowsEveryFieldAndTheDecisionOfEachEraOfHosts)
	{
		const auto result = run_on(test::format_2_record());
		// Without --game there is no verdict to report, so the code is 0 although three of the
		// four hosts refuse the record.
		EXPECT_EQ(result.code, 0) << result.err;
		EXPECT_EQ(result.err, "");
		EXPECT_EQ(result.out, std::string{ project_fields } +
								  "host for game builds 1.7.23 to 1.7.36: " + incompatible + "\n" +
								  "host for game builds 1.8.86 to 1.13.61: " + incompatible + "\n" +
								  "host for game builds 1.14.70 and 1.14.74: " + loads_with_library + "\n" +
								  "host for game builds 1.15.216 and later: " + incompatible + "\n");
	}

	// The exit code is the verdict: 0 loads, 3 refused.
	TEST_F(PluginCommand, GameOptionGivesTheDecisionOfThatBuildsHostAsItsExitCode)
	{
		const struct
		{
			const char* game;
			int         code;
			std::string decision;
		} cases[] = {
			{ "1.14.74", 0, "game build 1.14.74 (host for game builds 1.14.70 and 1.14.74): loads, given versionlib-1-14-74-0.bin in Data\\SFSE\\Plugins (without it: disabled, address library needs to be updated)" },
			{ "1.14.70.0", 0, "game build 1.14.70 (host for game builds 1.14.70 and 1.14.74): loads, given versionlib-1-14-70-0.bin in Data\\SFSE\\Plugins (without it: disabled, address library needs to be updated)" },
			{ "1.7.23", 3, std::string{ "game build 1.7.23 (host for game builds 1.7.23 to 1.7.36): " } + incompatible },
			{ "1.13.61", 3, std::string{ "game build 1.13.61 (host for game builds 1.8.86 to 1.13.61): " } + incompatible },
			{ "1.15.216", 3, std::string{ "game build 1.15.216 (host for game builds 1.15.216 and later): " } + incompatible },
		};
		// The loop variable has the name of the namespace test. A name before :: is looked up
		// among namespaces and types only, so test::format_2_record() still finds the function.
		for (const auto& test : cases) {
			const auto result = run_on(test::format_2_record(), { "--game", test.game });
			EXPECT_EQ(result.code, test.code) << test.game << result.err;
			EXPECT_EQ(result.out, std::string{ project_fields } + test.decision + "\n") << test.game;
		}
	}

	TEST_F(PluginCommand, JsonHoldsTheRecordAndTheVerdict)
	{
		const auto refused = run_on(test::format_2_record(), { "--game", "1.15.216", "--json" });
		EXPECT_EQ(refused.code, 3);
		const auto document = nlohmann::json::parse(refused.out);
		EXPECT_EQ(document["file"], dll());
		EXPECT_EQ(document["record"]["name"], "Moravelquintarde");
		EXPECT_EQ(document["record"]["plugin_version"]["version"], "5.0.0.0");
		// The extra parentheses keep the commas within the braces from splitting the macro's
		// arguments. Lists made of pairs that begin with a string become objects, while the
		// one-element list after bits becomes an array.
		EXPECT_EQ(document["record"]["address_independence"], (nlohmann::json{ { "value", 2 }, { "bits", { "address_library_format_2" } } }));
		EXPECT_EQ(document["game"], (nlohmann::json{ { "build", "1.15.216" }, { "host_for_game_builds", "1.15.216 and later" }, { "loads", false }, { "decision", incompatible } }));

		const auto loads = run_on(test::format_2_record(), { "--game", "1.14.74", "--json" });
		EXPECT_EQ(loads.code, 0);
		EXPECT_EQ(nlohmann::json::parse(loads.out)["game"]["loads"], true);
		// Without --game the JSON has a hosts array in the order of the printed lines, so index 2
		// is the host for 1.14.70 and 1.14.74, the only one that loads this record.
		const auto eras = nlohmann::json::parse(run_on(test::format_2_record(), { "--json" }).out)["hosts"];
		ASSERT_EQ(eras.size(), 4u);
		EXPECT_EQ(eras[2], (nlohmann::json{ { "host_for_game_builds", "1.14.70 and 1.14.74" }, { "decision", loads_with_library } }));
	}

	// One change to the project's record and the lines that must then appear. They are looked up
	// one by one, so neither their order nor other lines are checked. The text in what becomes
	// part of the test's name, so it must be unique and made of letters, digits and underscores.
	struct Edited
	{
		const char*                               what;
		std::function<void(PluginVersionRecord&)> edit;
		std::vector<std::string>                  lines;  // expected among the output's lines
	};

	void PrintTo(const Edited& a_case, std::ostream* a_out)
	{
		*a_out << a_case.what;
	}

	class EditedRecord : public PluginCommand, public ::testing::WithParamInterface<Edited>
	{};

	TEST_P(EditedRecord, ShowsTheFieldsAndTheHostsMessage)
	{
		auto record = test::format_2_record();
		GetParam().edit(record);
		const auto result = run_on(record);
		// Bad version data or an empty name is a finding to show, not a failure of the command:
		// without --game the code stays 0.
		EXPECT_EQ(result.code, 0) << result.err;
		const auto lines = lines_of(result.out);
		for (const auto& line : GetParam().lines) {
			EXPECT_NE(std::ranges::find(lines, line), lines.end()) << line << "\nnot in:\n"
																   << result.out;
		}
	}

	constexpr std::uint32_t build_1_13_61 = 0x010D03D0;
	constexpr std::uint32_t build_1_14_74 = 0x010E04A0;

	INSTANTIATE_TEST_SUITE_P(Versionlib, EditedRecord,
		::testing::Values(
			Edited{ "data_version_0", [](auto& a_record) { a_record.data_version = 0; },
				{ "data_version               0", "host for game builds 1.7.23 to 1.7.36: disabled, bad version data", "host for game builds 1.14.70 and 1.14.74: disabled, bad version data" } },
			Edited{ "empty_name", [](auto& a_record) { std::ranges::fill(a_record.name, '\0'); },
				{ "name                       (empty)", "host for game builds 1.14.70 and 1.14.74: disabled, no name specified" } },
			Edited{ "name_without_terminator", [](auto& a_record) { std::ranges::fill(a_record.name, 'n'); },
				{ "name                       " + std::string(256, 'n') + " (no terminator within its 256 bytes)", std::string{ "host for game builds 1.14.70 and 1.14.74: " } + loads_with_library } },
			Edited{ "unprintable_author", [](auto& a_record) { std::strcpy(a_record.author, "J\xC3\xBCrgen\t"); },
				{ "author                     J\\xC3\\xBCrgen\\x09" } },
			Edited{ "reserved_breaking_with_listed_builds",
				[](auto& a_record) { a_record.reserved_breaking = 1; a_record.compatible_versions[0] = build_1_13_61; a_record.compatible_versions[1] = build_1_14_74; },
				{ "compatible_versions        1.13.61 (0x010D03D0), 1.14.74 (0x010E04A0)",
					"reserved_breaking          0x00000001 (makes the plug-in version-dependent)",
					std::string{ "host for game builds 1.7.23 to 1.7.36: " } + incompatible,
					std::string{ "host for game builds 1.8.86 to 1.13.61: on 1.13.61: " } + loads_with_library + "; on its other builds: " + incompatible,
					std::string{ "host for game builds 1.14.70 and 1.14.74: on 1.14.74: " } + loads_with_library + "; on its other builds: " + incompatible } },
			Edited{ "unknown_bits_signatures_and_no_structures",
				[](auto& a_record) { a_record.address_independence = 0x80000001; a_record.structure_independence = 0x11; },
				{ "address_independence       0x80000001 (signatures, bit 31)", "structure_independence     0x00000011 (no_structures, bit 4)",
					"host for game builds 1.7.23 to 1.7.36: loads", "host for game builds 1.15.216 and later: loads" } },
			Edited{ "newer_host_required_and_plain_version_number",
				[](auto& a_record) { a_record.extender_version_required = 0x00020050; a_record.plugin_version = 0x00030010; },
				{ "plugin_version             0.3.1.0 (0x00030010); with a major version of 0 the host shows the plain number 196624, not 0.3.1.0: a version of 1.0.0 or later is shown as one", "extender_version_required  0.2.5 (0x00020050)",
					std::string{ "host for game builds 1.14.70 and 1.14.74: " } + loads_with_library + ", given a script extender of 0.2.5 or later (an older one: disabled, requires newer script extender)" } }),
		[](const auto& a_info) { return std::string{ a_info.param.what }; });

	TEST_F(PluginCommand, RecordBytesPastTheSectionsRawDataAreZeroAsTheLoaderMapsThem)
	{
		auto record = test::format_2_record();
		// Both reserved fields are set to 1 and still have to come out as 0, because the record's
		// last 8 bytes lie past the section's raw data. Were the ones read, reserved_breaking
		// would print as 0x00000001 and the comparison below would fail.
		record.reserved_non_breaking = 1;
		record.reserved_breaking = 1;
		const auto result = run_on(test::build_dll({ .record = record, .record_tail_outside_raw_data = 8 }).bytes);
		EXPECT_EQ(result.code, 0) << result.err;
		// sizeof counts the array's terminator, hence the - 1. Only the fields are compared, not
		// the decisions that follow them.
		EXPECT_EQ(result.out.substr(0, sizeof(project_fields) - 1), project_fields);
	}

	// The project's DLL with fields of the export directory (by their place in it) set to
	// other values; a second section's header, when given, follows the first.
	struct Damage
	{
		std::vector<std::pair<std::size_t, std::uint32_t>>     export_fields;
		std::optional<std::pair<std::uint32_t, std::uint32_t>> second_section;  // its RVA and virtual size, no raw data
		// The size that the headers give for the export table. An export whose address falls
		// within that range is a forwarder, not data.
		std::optional<std::uint32_t>                           export_size;
	};

	std::vector<std::byte> damaged(const test::Dll& a_dll, const Damage& a_damage)
	{
		test::ByteWriter out{ a_dll.bytes };
		for (const auto& [at, value] : a_damage.export_fields) {
			out.put_at(a_dll.export_directory_at + at, value, 4);
		}
		if (a_damage.second_section) {
			// The count has to become 2 for the new header to be read. In a section header the
			// virtual size is at 8 and the address at 12, the reverse of the pair's order.
			out.put_at(a_dll.section_count_at, 2, 2);
			out.put_at(a_dll.next_section_header_at + 8, a_damage.second_section->second, 4);
			out.put_at(a_dll.next_section_header_at + 12, a_damage.second_section->first, 4);
		}
		if (a_damage.export_size) {
			out.put_at(a_dll.export_size_at, *a_damage.export_size, 4);
		}
		return out.bytes;
	}

	// Places in the export directory, and in the fixture's section after it.
	constexpr std::size_t   function_count_at = 20;
	constexpr std::size_t   name_count_at = 24;
	constexpr std::size_t   names_at = 32;
	// The directory is 40 bytes long and starts at RVA 0x1000, so the function address follows at
	// 0x1028, the name's address at 0x102C, the ordinal at 0x1030 and the DLL's name at 0x1032.
	constexpr std::size_t   first_address_at = 40;
	// An ordinal has two bytes but damaged() writes four, so storing 1 here also clears the first
	// two characters of the DLL's name, which the message of that case does not quote.
	constexpr std::size_t   first_ordinal_at = 48;
	constexpr std::uint32_t dll_name_rva = 0x1032;

	TEST_F(PluginCommand, FilesWithoutAReadableRecordAreBadFiles)
	{
		const auto     project = test::build_dll({ .record = test::format_2_record() });
		// Keeps the first a_length bytes, which must not exceed the DLL's size. The cuts fall in
		// the headers, at the start of the section and 300 bytes into the record, so each stops
		// the reading at a different step.
		const auto     cut = [&](std::size_t a_length) { return std::vector<std::byte>(project.bytes.begin(), project.bytes.begin() + static_cast<std::ptrdiff_t>(a_length)); };
		constexpr auto all_names = 0xFFFF'FFFFu;
		// The sums behind the damaged cases: 0x1000 addresses of 4 bytes need 16384 bytes, and the
		// section has 700. A section at 0x1100 falls into the first, which reaches from 0x1000 to
		// at least 0x12BC. Ordinal 1 is past a table whose single address has index 0. The
		// forwarder's address becomes 0x1032 and the table's size 0x100, so it lies within 0x1000
		// to 0x1100 and the text there, fixture.dll, is taken as the target.
		const struct
		{
			const char*            what;
			std::vector<std::byte> dll;
			std::string            message;  // after "versionlib: FILE: "
		} cases[] = {
			{ "no record", test::build_dll({ .exports = { "SFSEPlugin_Load" } }).bytes, "no SFSEPlugin_Version export; the host passes it over with \"no version data\"" },
			{ "no export table", test::build_dll({ .exports = {}, .export_table_rva = 0 }).bytes, "no SFSEPlugin_Version export; the host passes it over with \"no version data\"" },
			{ "32-bit", test::build_dll({ .machine = 0x14C }).bytes, "not a readable 64-bit DLL: not a 64-bit image (machine 0x014C)" },
			{ "program", test::build_dll({ .characteristics = 0x22 }).bytes, "not a readable 64-bit DLL: not a DLL" },
			{ "not PE", { std::byte{ 'M' }, std::byte{ 'Z' } }, "not a readable 64-bit DLL: a header points past the end of the file" },
			{ "cut in the headers", cut(0x100), "not a readable 64-bit DLL: a header points past the end of the file" },
			{ "cut before the section", cut(0x400), "not a readable 64-bit DLL: the export table is cut short by the end of the file" },
			{ "cut in the record", cut(project.record_at + 300), "not a readable 64-bit DLL: SFSEPlugin_Version is cut short by the end of the file" },
			{ "export table outside the file", test::build_dll({ .export_table_rva = 0x7FFFFFF0 }).bytes, "not a readable 64-bit DLL: the export table lies outside every section" },
			// 2^32 - 1 names in a section as large as the address space and empty in the file:
			// searched one by one, they took hours.
			{ "names past the file", damaged(project, { .export_fields = { { name_count_at, all_names }, { names_at, 0x2000 } }, .second_section = { { 0x2000, all_names } }, .export_size = {} }),
				"not a readable 64-bit DLL: the export table's names, 4294967295 entries at RVA 0x2000, does not fit in its section's 0 bytes in the file" },
			{ "addresses past the section", damaged(project, { .export_fields = { { function_count_at, 0x1000 } }, .second_section = {}, .export_size = {} }),
				"not a readable 64-bit DLL: the export table's addresses, 4096 entries at RVA 0x1028, does not fit in its section's 700 bytes in the file" },
			{ "sections that overlap", damaged(project, { .export_fields = {}, .second_section = { { 0x1100, 0x100 } }, .export_size = {} }),
				"not a readable 64-bit DLL: two sections overlap at RVA 0x1100" },
			{ "ordinal past the addresses", damaged(project, { .export_fields = { { first_ordinal_at, 1 } }, .second_section = {}, .export_size = {} }),
				"not a readable 64-bit DLL: the export table gives SFSEPlugin_Version an ordinal past its addresses" },
			{ "forwarded", damaged(project, { .export_fields = { { first_address_at, dll_name_rva } }, .second_section = {}, .export_size = 0x100 }),
				"not a readable 64-bit DLL: SFSEPlugin_Version is forwarded to \"fixture.dll\": the record is in that module, which the loader reads it from" },
		};
		for (const auto& test : cases) {
			const auto result = run_on(test.dll);
			// Code 1 stands for a file that cannot be judged, apart from 2 for wrong usage and 3
			// for a refusal. Standard output has to stay empty, without even part of a record.
			EXPECT_EQ(result.code, 1) << test.what;
			EXPECT_EQ(result.out, "") << test.what;
			EXPECT_EQ(result.err, "versionlib: " + dll() + ": " + test.message + "\n") << test.what;
		}
	}

	TEST_F(PluginCommand, GameOptionTakesABuildThatAHostServes)
	{
		// Too few parts, a part that is no number and too many parts all give the same message,
		// with the text as it was typed.
		for (const auto* game : { "1.14", "1.14.x", "1.2.3.4.5" }) {
			const auto result = run_on(test::format_2_record(), { "--game", game });
			EXPECT_EQ(result.code, 2) << game;
			EXPECT_EQ(result.err, "versionlib: --game takes a game build A.B.C, not \"" + std::string{ game } + "\"\nTry 'versionlib plugin --help'.\n");
		}
		// These parse as builds, but no host can judge them. The patch has 12 bits and the major
		// and minor numbers 8 each, so 4095 and 255 are the last values that fit: 4096 cut to 12
		// bits would be 0, and so would 256 cut to 8.
		const struct
		{
			const char* game;
			const char* message;
		} refused[] = {
			{ "1.7.22", "no host release serves a game build before 1.7.23" },
			// Cut to the host's bits, these were judged as 1.14.0 and 0.0.0.
			{ "1.15.4096", "the host packs a patch number of at most 4095, not 4096" },
			{ "256.0.0", "the host packs a major number of at most 255, not 256" },
			{ "1.256.0", "the host packs a minor number of at most 255, not 256" },
		};
		for (const auto& test : refused) {
			const auto result = run_on(test::format_2_record(), { "--game", test.game });
			EXPECT_EQ(result.code, 2) << test.game;
			EXPECT_EQ(result.err, fmt::format("versionlib: --game {}: {}\nTry 'versionlib plugin --help'.\n", test.game, test.message));
		}
		// The largest parts that the host packs are builds it judges (as newer than any known).
		for (const auto* game : { "1.255.4095", "255.0.0" }) {
			const auto result = run_on(test::format_2_record(), { "--game", game });
			// Both builds fall to the host for 1.15.216 and later, which refuses this record,
			// hence 3 and not the usage error 2.
			EXPECT_EQ(result.code, 3) << game << result.err;
			EXPECT_EQ(result.err, "") << game;
		}
	}

	// The host reads the record alone: the notices, damaged or far too long, are reported
	// while the record and the decisions are still shown, and the exit code is still the
	// host's verdict.
	TEST_F(PluginCommand, NoticesDamagedOrTooLongAreSaidSoBesideTheRecord)
	{
		constexpr std::size_t most_shown = 128 * 1024;
		// CR LF has to come out as a plain newline and the escape character as the visible text
		// \x1B, so that a notice cannot send commands to a terminal.
		const std::string     licence = "MIT License\r\n\r\nCopyright (c) \x1B[2J\n";
		const auto            with_notices = [](const std::string& a_text) { return test::build_dll({ .record = test::format_2_record(), .notices = a_text }); };
		// Overwrites one 32-bit field of the resource's data entry: offset 0 holds the data's RVA
		// and offset 4 its size.
		const auto            entry_field = [&](std::size_t a_field, std::uint32_t a_value) {
            const auto       dll = with_notices(licence);
            test::ByteWriter out{ dll.bytes };
            out.put_at(dll.notices_entry_at + a_field, a_value, 4);
            return out.bytes;
		};
		// One byte more than is shown, with different letters at the cut: b is byte 131072 and
		// must appear, c is byte 131073 and must not. A limit that is off by one either way
		// changes the output.
		const auto long_text = std::string(most_shown - 1, 'a') + "bc";
		const auto decisions = fmt::format("game build 1.15.216 (host for game builds 1.15.216 and later): {}\n", incompatible);
		const struct
		{
			const char*            what;
			std::vector<std::byte> dll;
			std::string            notices;  // after the decision
		} cases[] = {
			{ "whole", with_notices(licence).bytes, "\nnotices, from the DLL's resource NOTICES:\nMIT License\n\nCopyright (c) \\x1B[2J\n" },
			{ "size past the file", entry_field(4, 0x7FFF'0000),
				"\nnotices: the DLL's resource NOTICES is damaged, so they cannot be shown: the resource's 2147418112 bytes at file position 0x728 run past the end of the file (2048 bytes)\n" },
			{ "address in no section", entry_field(0, 0x0090'0000), "\nnotices: the DLL's resource NOTICES is damaged, so they cannot be shown: the resource's data, at RVA 0x900000, lies outside every section\n" },
			{ "longer than notices are", with_notices(long_text).bytes,
				fmt::format("\nnotices, from the DLL's resource NOTICES:\n{}b\n(the notices are cut here, after {} of the resource's {} bytes: real notices are far shorter)\n", std::string(most_shown - 1, 'a'), most_shown, most_shown + 1) },
		};
		for (const auto& test : cases) {
			const auto result = run_on(test.dll, { "--game", "1.15.216" });
			// This build's host refuses the record, so 3 shows that the state of the notices did
			// not replace the verdict.
			EXPECT_EQ(result.code, 3) << test.what;
			EXPECT_EQ(result.err, "") << test.what;
			EXPECT_EQ(result.out, std::string{ project_fields } + decisions + test.notices) << test.what;

			const auto document = nlohmann::json::parse(run_on(test.dll, { "--json" }).out);
			EXPECT_EQ(document["record"]["name"], "Moravelquintarde") << test.what;
			EXPECT_EQ(document["hosts"].size(), 4u) << test.what;
		}
		// Picks the cases by position, so the order of the table matters: 2 is the address in no
		// section, 3 the text that is too long. From here on, damaged names this document and
		// hides the function.
		const auto damaged = nlohmann::json::parse(run_on(cases[2].dll, { "--json" }).out);
		EXPECT_EQ(damaged["notices"], nullptr);
		EXPECT_EQ(damaged["notices_damaged"], "the resource's data, at RVA 0x900000, lies outside every section");
		const auto cut = nlohmann::json::parse(run_on(cases[3].dll, { "--json" }).out);
		EXPECT_EQ(cut["notices"].get<std::string>().size(), most_shown);
		EXPECT_EQ(cut["notices_cut"], (nlohmann::json{ { "shown_bytes", most_shown }, { "size", most_shown + 1 } }));
	}
}
