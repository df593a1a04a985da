// versionlib as its users run it: a child process, its output streams and its exit code.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AddressLibBytes.h"
#include "DllFixture.h"
#include "PeFixture.h"
#include "Program.h"

namespace
{
	namespace fs = std::filesystem;

	// MQ_FUZZ_CORPUS has to come from the build as the folder's path. This constant stands before
	// worked because worked is built from it, and namespace-scope objects of one source file are
	// initialized in the order they are written.
	const fs::path    corpus{ MQ_FUZZ_CORPUS };
	const std::string worked = (corpus / "worked_example.bin").string();

	void write(const fs::path& a_path, std::span<const std::byte> a_bytes)
	{
		// Opening this way truncates a file that exists instead of making a new one, so its
		// permissions and its hard links stay. The tests that set permissions or make links write
		// the content first and count on that.
		std::ofstream file(a_path, std::ios_base::binary);
		file.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size()));
	}

	// The view's length decides how much is written. A plain literal converts up to its first 0
	// byte, so text that holds zeros has to come as a std::string or as a view with its length
	// given.
	void write(const fs::path& a_path, std::string_view a_text)
	{
		write(a_path, std::as_bytes(std::span{ a_text }));
	}

	std::string read(const fs::path& a_path)
	{
		std::ifstream      file(a_path, std::ios_base::binary);
		std::ostringstream text;
		// For a file that is missing or cannot be opened nothing is inserted and the result is an
		// empty string. A comparison with expected content then fails, but two missing files would
		// compare equal, which is why the tests check the exit code as well.
		text << file.rdbuf();
		return text.str();
	}

	// A table of a_count pairs, some kilobytes as CSV and as a library.
	std::string many_pairs(std::size_t a_count)
	{
		// The IDs run from 1 to a_count without a repeat, since encode refuses an ID that it has
		// already seen. With the 3000 pairs that the tests ask for, both the CSV and the library
		// come out larger than the 4096 bytes to which some runs are limited.
		std::string text = "id,offset\n";
		for (std::size_t id = 1; id <= a_count; ++id) {
			text += std::to_string(id) + ",0x" + std::to_string(id * 16) + "\n";
		}
		return text;
	}

	// A format-5 file of version 1.15.216.0: the 0x60-byte header, then the slots.
	struct SlotFile
	{
		// The index is the ID and the value its offset; 0 marks an ID that does not exist. Slot n
		// lies at byte 96 + 4n, so slot 4 is at byte 112 and five slots make a file of 116 bytes.
		std::vector<std::uint32_t>   slots;
		std::string                  label{ "Starfield.exe" };  // 64 bytes leave no zero
		// The header field at 0x54. Verify accepts 8 and no other value, so a case that sets 4 is
		// refused at the header before a slot is read.
		std::uint32_t                pointer_width{ 8 };
		// The header field at 0x58, where verify accepts 0 and nothing else.
		std::uint32_t                reserved{ 0 };
		// Set it to make the header claim more or fewer slots than follow it: 6 over four slots
		// gives a file that is cut, 3 over four slots leaves 4 bytes after the last one.
		std::optional<std::uint32_t> slot_count{};  // the slots' number unless given

		[[nodiscard]] std::vector<std::byte> bytes() const
		{
			// The header takes the claimed count if there is one, but the loop below writes the
			// slots that are really in the vector. The two disagree just where a case wants them
			// to.
			auto file = test::format_5_header(slot_count.value_or(static_cast<std::uint32_t>(slots.size())), label, pointer_width, reserved);
			for (const auto slot : slots) {
				file.u32(slot);
			}
			return file.data;
		}
	};

	// IDs 1, 3 and 4; slot 2 holds 0.
	const SlotFile small_slots{ { 0, 0x1000, 0, 0x1030, 0x1070 } };

	// GoogleTest builds a new fixture object for each test, so each test starts with an empty
	// scratch folder of its own and may use names such as out.bin without meeting another test's
	// files.
	class Versionlib : public ::testing::Test
	{
	protected:
		// The child is given the scratch folder for its caught streams, the same folder in which
		// file() places a test's inputs and outputs. That is why files() has to leave the stream
		// files out.
		test::Run run(const std::vector<std::string>& a_args, const test::Launch& a_launch = {}) { return test::run_versionlib(a_args, _scratch.path(), a_launch); }

		// The names in the scratch folder apart from the caught output streams.
		[[nodiscard]] std::vector<std::string> files() const
		{
			std::vector<std::string> names;
			for (const auto& entry : fs::directory_iterator(_scratch.path())) {
				// These three names belong to the runs themselves. Whatever else is found is
				// returned, so a temporary file that encode left behind shows up as an extra name
				// in the comparison.
				if (const auto name = entry.path().filename().string(); name != "stdin" && name != "stdout" && name != "stderr") {
					names.push_back(name);
				}
			}
			// A directory iterator gives its entries in no set order; sorting lets the tests
			// compare with a fixed list, which they must write in sorted order too. Folders are
			// not entered: a subfolder counts as one name.
			std::ranges::sort(names);
			return names;
		}

		[[nodiscard]] std::string file(std::string_view a_name) const { return (_scratch.path() / a_name).string(); }

		// Runs each case on its standard input; its output streams and exit code must be the
		// case's.
		template <class Cases>
		void expect_answers(const Cases& a_cases)
		{
			for (const auto& test : a_cases) {
				// The input is set for each case, also when it is the empty string. The child then
				// reads an empty standard input and cannot wait on the terminal of whoever runs
				// the tests.
				const auto result = run(test.args, { .input = test.input });
				// The joined arguments label a failure. The checks are EXPECT and not ASSERT, so
				// one wrong case is reported by its command line and the cases after it still run.
				const auto name = fmt::format("{}", fmt::join(test.args, " "));
				EXPECT_EQ(result.out, test.out) << name;
				EXPECT_EQ(result.err, test.err) << name;
				EXPECT_EQ(result.code, test.code) << name;
			}
		}

	private:
		test::ScratchFolder _scratch;
	};

	// A command that must succeed: the loops over these cases also require an empty error stream
	// and exit code 0, so neither has a field here.
	struct Golden
	{
		std::vector<std::string> args;
		std::string              out;
	};

	// A command that must fail. The loops compare err with the whole error stream, apart from the
	// run without arguments, where it is just the beginning of the text.
	struct Failure
	{
		std::vector<std::string> args;
		int                      code;
		std::string              err;
	};

	TEST_F(Versionlib, WorkedExampleGivesTheGoldenOutputOfEachCommand)
	{
		// The file's 57 bytes are a header of 32, the label's 3 and 22 for the entries. The
		// entries stand in the order 10, 11, 16, 14, which a plain dump keeps and the two sorts
		// change. An ID may be given in hexadecimal with "0x" (0xE is 14), while an offset is
		// hexadecimal with or without it (138 is 0x138). Two equal files give diff nothing to
		// print.
		const Golden cases[] = {
			{ { "info", worked },
				"format         2\n"
				"game version   1.2.3.4\n"
				"label          abc\n"
				"offset unit    8\n"
				"entries        4\n"
				"file size      57 bytes\n"
				"ID range       10 to 16\n"
				"largest offset 0x00000138\n"
				"duplicate IDs  none\n"
				"in ID order    no: entry 3 (ID 14) follows ID 16\n" },
			{ { "dump", worked },
				"# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"\n"
				"id,offset\n10,0x00000100\n11,0x00000124\n16,0x00000138\n14,0x00000130\n" },
			{ { "dump", worked, "--sort", "id", "--format=tsv" },
				"# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"\n"
				"id\toffset\n10\t0x00000100\n11\t0x00000124\n14\t0x00000130\n16\t0x00000138\n" },
			{ { "dump", "--sort=offset", worked },
				"# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"\n"
				"id,offset\n10,0x00000100\n11,0x00000124\n14,0x00000130\n16,0x00000138\n" },
			{ { "lookup", worked, "16", "10", "0xE" }, "16 0x00000138\n10 0x00000100\n14 0x00000130\n" },
			{ { "offset", worked, "0x124", "138" }, "0x00000124 11\n0x00000138 16\n" },
			{ { "verify", worked }, worked + ": ok, 4 entries\n" },
			{ { "diff", worked, worked }, "" },
		};
		for (const auto& golden : cases) {
			const auto result = run(golden.args);
			EXPECT_EQ(result.out, golden.out) << golden.args[0];
			EXPECT_EQ(result.err, "") << golden.args[0];
			EXPECT_EQ(result.code, 0) << golden.args[0];
		}
	}

	TEST_F(Versionlib, AFormat5FileGivesTheGoldenOutputOfEachCommand)
	{
		const auto path = file("slots.bin");
		write(path, small_slots.bytes());
		// Two slots, of which slot 0 holds 0: the case for the singular wording "1 slot holds 0".
		// Its size is 96 + 2 * 4 = 104 bytes.
		write(file("one_empty.bin"), SlotFile{ { 0, 0x1000 } }.bytes());
		// Five slots less the two that hold 0 leave three IDs, and 96 + 5 * 4 gives the 116 bytes.
		// Slots have no order of their own beyond the ID, so dump lists them by ID, and here the
		// offsets rise with the IDs, so that sorting by offset changes nothing but the separator.
		const Golden cases[] = {
			{ { "info", path },
				"format         5\n"
				"game version   1.15.216.0\n"
				"label          Starfield.exe\n"
				"slots          5\n"
				"IDs present    3 (2 slots hold 0)\n"
				"largest ID     4\n"
				"largest offset 0x00001070\n"
				"file size      116 bytes\n" },
			{ { "dump", path },
				"# versionlib: format 5, version 1.15.216.0, slots 5, label \"Starfield.exe\"\n"
				"id,offset\n1,0x00001000\n3,0x00001030\n4,0x00001070\n" },
			{ { "dump", path, "--sort", "offset", "--format", "tsv" },
				"# versionlib: format 5, version 1.15.216.0, slots 5, label \"Starfield.exe\"\n"
				"id\toffset\n1\t0x00001000\n3\t0x00001030\n4\t0x00001070\n" },
			{ { "lookup", path, "4", "1" }, "4 0x00001070\n1 0x00001000\n" },
			{ { "offset", path, "1030" }, "0x00001030 3\n" },
			{ { "verify", path }, path + ": ok, 3 IDs in 5 slots\n" },
			{ { "diff", path, path }, "" },
			{ { "info", file("one_empty.bin") },
				"format         5\n"
				"game version   1.15.216.0\n"
				"label          Starfield.exe\n"
				"slots          2\n"
				"IDs present    1 (1 slot holds 0)\n"
				"largest ID     1\n"
				"largest offset 0x00001000\n"
				"file size      104 bytes\n" },
		};
		for (const auto& golden : cases) {
			const auto result = run(golden.args);
			EXPECT_EQ(result.out, golden.out) << golden.args[0];
			EXPECT_EQ(result.err, "") << golden.args[0];
			EXPECT_EQ(result.code, 0) << golden.args[0];
		}

		// An ID can be missing in two ways, and the message tells them apart: slot 2 is there and
		// holds 0, while ID 5 lies past the last slot, which is 4. The diff of two formats exits
		// with 2 and not 1, because for diff 1 means that the files differ.
		const Failure missing[] = {
			{ { "lookup", path, "2" }, 1, "versionlib: " + path + ": slot 2 holds 0: the ID 2 does not exist in this build\n" },
			{ { "lookup", path, "5" }, 1, "versionlib: " + path + ": no ID 5: the file's 5 slots end before it\n" },
			{ { "lookup", path, "0" }, 1, "versionlib: " + path + ": slot 0 holds 0: the ID 0 does not exist in this build\n" },
			{ { "offset", path, "0x1008" }, 1, "versionlib: " + path + ": no slot holds the offset 0x00001008\n" },
			{ { "diff", worked, path }, 2, "versionlib: " + worked + " is format 2 and " + path + " is format 5: their IDs are different numberings, so the files cannot be compared\n" },
		};
		for (const auto& failure : missing) {
			const auto result = run(failure.args);
			EXPECT_EQ(result.err, failure.err);
			EXPECT_EQ(result.code, failure.code) << failure.err;
		}
	}

	TEST_F(Versionlib, EncodeFormat5WritesTheSlotsOfTheSameInput)
	{
		// In any order, and with the gaps left as slots that hold 0.
		write(file("pairs.csv"), "id,offset\n4,0x1070\n1,0x1000\n3,0x1030\n");
		// The largest ID, 4, sets the number of slots to 5, counting slot 0. ID 2 is not in the
		// input, so its slot must come out as 0 for the bytes to equal those of small_slots.
		const auto encoded = run({ "encode", file("pairs.csv"), file("out.bin"), "--version", "1.15.216.0", "--format", "5", "--label", "Starfield.exe" });
		ASSERT_EQ(encoded.code, 0) << encoded.err;
		EXPECT_EQ(encoded.out, file("out.bin") + ": 3 IDs in 5 slots, 116 bytes\n");
		const auto expected = small_slots.bytes();
		// The built bytes are turned into a string of the same length, zeros included, to be
		// compared with what read returns.
		EXPECT_EQ(read(file("out.bin")), std::string(reinterpret_cast<const char*>(expected.data()), expected.size()));
		EXPECT_EQ(run({ "diff", file("out.bin"), file("out.bin") }).code, 0);
	}

	TEST_F(Versionlib, EncodeRefusesWhatFormat5CannotHold)
	{
		write(file("good.csv"), "1,0x1000\n");
		// Writes the pairs anew for each call and appends the further options after --format=5.
		// The case with --format 3 therefore gives the option twice.
		const auto encode = [&](std::string_view a_pairs, std::vector<std::string> a_more = {}) {
			write(file("pairs.csv"), a_pairs);
			std::vector<std::string> args{ "encode", file("pairs.csv"), file("out.bin"), "--version", "1.15.216.0", "--format=5" };
			args.insert(args.end(), a_more.begin(), a_more.end());
			return run(args);
		};
		// The exit code tells what is at fault: 1 for the table's content, 2 for the options. An
		// offset of 0 would read back as a missing ID, 0x100000000 is one more than 32 bits hold,
		// and a label of 64 bytes leaves no room for its 0. The list's initializers run in the
		// order written, each overwriting pairs.csv, and the loop looks at the results afterwards.
		const std::pair<test::Run, int> refused[] = {
			{ encode("0,0x1000\n"), 1 },
			{ encode("1,0x0\n"), 1 },
			{ encode("1,0x100000000\n"), 1 },
			{ encode("1,0x1000\n", { "--unit", "8" }), 2 },
			{ encode("1,0x1000\n", { "--label", std::string(64, 'L') }), 2 },
			{ encode("1,0x1000\n", { "--format", "3" }), 2 },
		};
		for (const auto& [result, code] : refused) {
			EXPECT_EQ(result.code, code) << result.err;
			EXPECT_TRUE(result.err.starts_with("versionlib: ")) << result.err;
		}
		// This has to come before the three runs below, which succeed and do write out.bin.
		EXPECT_FALSE(fs::exists(file("out.bin")));
		EXPECT_EQ(encode("1,0x1000\n", { "--label", std::string(63, 'L') }).code, 0) << "63 bytes leave room for the zero";
		EXPECT_EQ(encode("9,0x1000\n", { "--max-slots", "10" }).code, 0) << "ID 9 takes the 10th slot";
		EXPECT_EQ(encode("10,0x1000\n", { "--max-slots", "10" }).code, 1) << "ID 10 takes an 11th slot";
	}

	TEST_F(Versionlib, EncodeThenDumpGivesBackThePairsInTheirOrder)
	{
		// Every operand width, both directions, scaled and unscaled offsets, unsigned extremes
		// (the largest offset, 2^64 - 1, is the one just below the module's base).
		const std::string pairs =
			"id,offset\n"
			"5,0x00001000\n"
			"6,0x00001008\n"
			"300,0x00001003\n"
			"2,0x00000FF0\n"
			"70000,0x12345678\n"
			"9223372036854775808,-0x00000001\n"
			"18446744073709551615,0x00000000\n"
			"7,0x100000000\n";
		// The same pairs go through both separators. Replacing commas alone is enough, because a
		// comma stands nowhere in the table but between the columns.
		for (const auto format : { "csv", "tsv" }) {
			auto input = pairs;
			if (std::string_view{ format } == "tsv") {
				std::ranges::replace(input, ',', '\t');
			}
			// The name says nothing about the separator, so encode has to tell it from the text.
			// The pairs are spelled just as dump prints them, with at least eight digits, since
			// the dump is compared with this very text.
			write(file("pairs.txt"), input);
			// Neither the format nor the unit is given here; the dump below shows the defaults,
			// format 2 and an offset unit of 8.
			const auto encoded = run({ "encode", file("pairs.txt"), file("out.bin"), "--version", "1.70.0.3", "--label", "round trip" });
			ASSERT_EQ(encoded.code, 0) << encoded.err;
			EXPECT_EQ(encoded.out, file("out.bin") + ": 8 entries, " + std::to_string(fs::file_size(file("out.bin"))) + " bytes\n");

			// The dump must be its header line followed by the input itself, column names
			// included. That checks the order of the entries as well as their values, so the table
			// must not be sorted on the way.
			EXPECT_EQ(run({ "dump", file("out.bin"), "--format", format }).out, "# versionlib: format 2, version 1.70.0.3, offset unit 8, label \"round trip\"\n" + input) << format;
			// Entries count from 0, so entry 5 is the sixth pair, the one with offset -1. The
			// header takes 32 bytes and the label 10, and the five entries before it take 22,
			// which gives byte 64.
			const auto checked = run({ "verify", file("out.bin") });
			EXPECT_EQ(checked.out, file("out.bin") + ": entry 5, byte 64: error: offset -0x00000001 lies below the module's base: the plug-in would find this ID before the game's image\n" + file("out.bin") +
									   ": 1 error, 0 warnings, 8 entries decoded\n");
		}
		const auto info = run({ "info", file("out.bin") });
		EXPECT_NE(info.out.find("game version   1.70.0.3\nlabel          round trip\noffset unit    8\n"), std::string::npos) << info.out;
	}

	// The header line of a dump fills in what the options leave open; options given win.
	TEST_F(Versionlib, EncodeReadsBackWhatDumpsHeaderLineSays)
	{
		write(file("slots.bin"), small_slots.bytes());
		write(file("odd.csv"), "id,offset\n1,0x100\n");
		// A file whose label holds a backslash, a quotation mark and a control byte, and whose
		// unit is not the default. Both have to survive the header line, or the cases that use it
		// as their source would show another label or unit.
		ASSERT_EQ(run({ "encode", file("odd.csv"), file("odd.bin"), "--version", "1.2.3.4", "--unit", "4", "--label", std::string{ "a\\b\"c\x01" } }).code, 0);
		// Each case dumps source, encodes the dump with options and expects header as the first
		// line of the second dump. A backslash is spelled \x5C but a quotation mark stands as it
		// is. For the worked example in format 5 the count is 17, because its largest ID is 16 and
		// slot 0 counts too.
		const struct
		{
			std::string              source;
			std::vector<std::string> options;
			std::string              header;
		} cases[] = {
			{ worked, {}, "# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"" },
			{ file("slots.bin"), {}, "# versionlib: format 5, version 1.15.216.0, slots 5, label \"Starfield.exe\"" },
			{ file("odd.bin"), {}, "# versionlib: format 2, version 1.2.3.4, offset unit 4, label \"a\\x5Cb\"c\\x01\"" },
			{ worked, { "--version", "1.2.3.5", "--label", "new" }, "# versionlib: format 2, version 1.2.3.5, offset unit 8, label \"new\"" },
			{ file("odd.bin"), { "--unit", "8" }, "# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"a\\x5Cb\"c\\x01\"" },
			{ file("slots.bin"), { "--format", "2" }, "# versionlib: format 2, version 1.15.216.0, offset unit 8, label \"Starfield.exe\"" },
			{ worked, { "--format", "5" }, "# versionlib: format 5, version 1.2.3.4, slots 17, label \"abc\"" },
		};
		for (const auto& test : cases) {
			// Sorted by ID on both sides, since a way through format 5 loses the file's order: the
			// worked example holds 16 before 14, and its slots would give 14 first.
			ASSERT_EQ(run({ "dump", test.source, "--sort", "id" }, { .out_to = file("dumped.csv") }).code, 0);
			std::vector<std::string> args{ "encode", file("dumped.csv"), file("again.bin") };
			args.insert(args.end(), test.options.begin(), test.options.end());
			const auto encoded = run(args);
			ASSERT_EQ(encoded.code, 0) << encoded.err;
			const auto again = run({ "dump", file("again.bin"), "--sort", "id" });
			// The first line is compared with the case's header and the rest, from the first line
			// break on, with the first dump. Options may change the former and must leave the
			// pairs alone.
			EXPECT_EQ(again.out.substr(0, again.out.find('\n')), test.header);
			EXPECT_EQ(again.out.substr(again.out.find('\n')), read(file("dumped.csv")).substr(read(file("dumped.csv")).find('\n'))) << test.header;
		}

		// Each line has one thing wrong with it: a version of three numbers, a count of 2^32,
		// which 32 bits cannot hold, or a field that belongs to the other format. In the fourth
		// line the offset unit is named although the slots are there as well.
		const std::pair<std::string_view, std::string_view> broken[] = {
			{ "# versionlib: format 2, version 1.2.3, label \"x\"", "a dump's header line that cannot be read" },
			{ "# versionlib: format 5, version 1.2.3.4, slots 4294967296, label \"x\"", "a dump's header line that cannot be read" },
			{ "# versionlib: format 5, version 1.2.3.4, offset unit 8, label \"x\"", "a dump's header line that gives format 5 an offset unit, which format 5 does not have" },
			{ "# versionlib: format 5, version 1.2.3.4, offset unit 8, slots 2, label \"x\"", "a dump's header line that gives format 5 an offset unit, which format 5 does not have" },
			{ "# versionlib: format 2, version 1.2.3.4, offset unit 8, slots 2, label \"x\"", "a dump's header line that gives format 2 slots, which only format 5 has" },
		};
		for (const auto& [line, why] : broken) {
			write(file("broken.csv"), std::string{ line } + "\n1,0x100\n");
			// No --version is given, so encode depends on the header line. It must stop there with
			// the line's number and not go on to ask for the option; the pair on the second line
			// is a good one.
			const auto refused = run({ "encode", file("broken.csv"), file("out.bin") });
			EXPECT_EQ(refused.err, fmt::format("versionlib: {}:1: {}: {}\n", file("broken.csv"), why, line));
			EXPECT_EQ(refused.code, 1) << line;
		}
		// Checked before the run below, which succeeds and creates out.bin.
		EXPECT_FALSE(fs::exists(file("out.bin")));
		write(file("comment.csv"), "# any comment\nid,offset\n# another\n1,0x100\n");
		EXPECT_EQ(run({ "encode", file("comment.csv"), file("out.bin"), "--version", "1.2.3.4" }).code, 0) << "other comment lines are passed over";
	}

	// The label, as the file holds it, goes through dump and encode whole: bytes after a 0,
	// which the plug-in does not read, and format 2's bytes past the 19 that it keeps.
	TEST_F(Versionlib, DumpAndEncodeKeepEveryByteOfTheLabel)
	{
		using namespace std::string_literals;
		// (10, 0x100) as encode writes it: ID 0 + 10, offset 0 + 0x20 units of 8.
		const auto with_entry = [](test::Bytes a_header) { return a_header.u8({ 0xA2, 0x0A, 0x20 }).data; };
		// Two slots are the smallest table with an ID in it; the label is the part that these
		// cases are about.
		const auto with_slots = [](const std::string& a_label) { return SlotFile{ { 0, 0x1000 }, a_label }.bytes(); };
		// The labels are std::string literals (the s suffix), because a plain literal would end at
		// the 0 byte inside. The second label has 29 bytes with its 0 at index 22, past the 19
		// bytes that the plug-in keeps. The last one fills the 64-byte field: three letters, the 0
		// and 60 more.
		const struct
		{
			std::vector<std::byte> file;
			std::string            label;  // as the dump's header line spells it
		} cases[] = {
			{ with_entry(test::Bytes::header(1, 8, "ab\0cd"s)), "ab\\x00cd" },
			{ with_entry(test::Bytes::header(1, 8, "Starfield.exe, a long \0 label"s)), "Starfield.exe, a long \\x00 label" },
			{ with_slots("abc\0xyz"s), "abc\\x00xyz" },
			{ with_slots("abc\0"s + std::string(60, 'x')), "abc\\x00" + std::string(60, 'x') },
		};
		for (const auto& test : cases) {
			write(file("original.bin"), test.file);
			// The dump goes to a file in the scratch folder and not to the caught output, because
			// encode reads it by name in the next step.
			ASSERT_EQ(run({ "dump", file("original.bin") }, { .out_to = file("dumped.csv") }).code, 0) << test.label;
			EXPECT_NE(read(file("dumped.csv")).find(", label \"" + test.label + "\"\n"), std::string::npos) << read(file("dumped.csv"));
			const auto encoded = run({ "encode", file("dumped.csv"), file("again.bin") });
			EXPECT_EQ(encoded.code, 0) << encoded.err;
			// Compared inside EXPECT_TRUE, so that a failure prints the label and not two binary
			// files.
			EXPECT_TRUE(read(file("again.bin")) == read(file("original.bin"))) << test.label;
		}

		// Format 5's field of 64 bytes must keep a 0, which ends the label's text.
		write(file("full.csv"), "# versionlib: format 5, version 1.15.216.0, slots 2, label \"" + std::string(64, 'x') + "\"\n1,0x1000\n");
		// The same limit as for --label, but here the label comes from the input, so the exit code
		// is 1 and the message names the file, where the option gives 2.
		const auto refused = run({ "encode", file("full.csv"), file("full.bin") });
		EXPECT_EQ(refused.err, "versionlib: " + file("full.csv") + ": a format-5 label holds at most 63 bytes and the 0 that ends it, in its field of 64\n");
		EXPECT_EQ(refused.code, 1);
	}

	// A case for expect_answers, with both streams and the exit code given in full. Leaving out
	// err means that the error stream must be empty.
	struct Answered
	{
		std::vector<std::string> args;
		// Passed on standard input by expect_answers. The test of dumps with a slot count writes
		// it to pairs.csv instead, as the table to encode.
		std::string              input;
		int                      code;
		std::string              out;
		std::string              err{};
	};

	// Format 2's differences wrap: an offset decoded below 0 lies below the module's base,
	// and is said so, as a distance below it, never as the 64-bit number it wraps to.
	TEST_F(Versionlib, AnOffsetBelowTheModulesBaseIsShownAsOne)
	{
		// ID 10 at 0 - 0x10, ID 11 at 0x20 above it.
		const auto below = file("below.bin");
		// The offsets add up from 0: 0 - 0x10 is -0x10, and 0x20 more gives 0x10. The header is 32
		// bytes and the label's 3, so entry 0 starts at byte 35, the position that verify names.
		write(below, test::Bytes::header(2).u8({ 0x32, 0x0A, 0x10, 0x21, 0x20 }).data);
		const auto     header = "# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"\n";
		// Offsets are ordered and subtracted as signed numbers: -0x10 sorts before 0x10, and 0x8
		// lies 0x18 above it. Without the "--", an operand such as -0x10 would look like an
		// option. Verify counts one error, since ID 11 is back above the base.
		const Answered cases[] = {
			{ { "dump", below, "--sort", "offset" }, "", 0, std::string{ header } + "id,offset\n10,-0x00000010\n11,0x00000010\n" },
			{ { "lookup", below, "10" }, "", 0, "10 -0x00000010\n" },
			{ { "offset", below, "--", "-0x10" }, "", 0, "-0x00000010 10\n" },
			{ { "where", below, "0x8", "0x11" }, "", 0, "0x8 = ID 10 + 0x18\n0x11: past the largest offset by 0x1 (the largest offset is 0x00000010, ID 11)\n" },
			{ { "where", below, "--", "-0x11" }, "", 0, "-0x11: below every ID (the lowest offset is -0x00000010, ID 10)\n" },
			{ { "verify", below }, "", 1,
				below + ": entry 0, byte 35: error: offset -0x00000010 lies below the module's base: the plug-in would find this ID before the game's image\n" + below + ": 1 error, 0 warnings, 2 entries decoded\n" },
			{ { "diff", below, worked, "--ids", "10" }, "", 1, "moved 10 -0x00000010 0x00000100\n" },
		};
		expect_answers(cases);
		// The largest offset is the signed one. Taken as an unsigned number, ID 10's offset would
		// be 2^64 - 16 and would win.
		EXPECT_NE(run({ "info", below }).out.find("\nlargest offset 0x00000010\n"), std::string::npos);
		// JSON gives the offset as a negative number and the distance from it as a plain one, 0x8
		// + 0x10 = 0x18.
		EXPECT_EQ(nlohmann::json::parse(run({ "lookup", below, "10", "--json" }).out)[0]["ids"][0]["offsets"][0], -16);
		EXPECT_EQ(nlohmann::json::parse(run({ "where", below, "0x8", "--json" }).out)["addresses"][0]["distance"], 0x18);

		// The dump encodes back into the same bytes.
		ASSERT_EQ(run({ "dump", below }, { .out_to = file("below.csv") }).code, 0);
		ASSERT_EQ(run({ "encode", file("below.csv"), file("again.bin") }).code, 0);
		EXPECT_TRUE(read(file("again.bin")) == read(below));
	}

	// The header line keeps the slot count, so that the slots that hold 0 at the end of a
	// format-5 file come back; a dump without it encodes the slots that its pairs need.
	TEST_F(Versionlib, AFormat5DumpEncodesBackByteForByteWithItsEmptySlotsAtTheEnd)
	{
		// Slots 3 and 4 hold 0 after the last ID. The pairs alone would need 3 slots; with the
		// count of 5 the file is 96 + 20 = 116 bytes again.
		const auto original = SlotFile{ { 0, 0x1000, 0x1010, 0, 0 } }.bytes();
		write(file("slots.bin"), original);
		const auto dumped = run({ "dump", file("slots.bin") }, { .out_to = file("dumped.csv") });
		ASSERT_EQ(dumped.code, 0) << dumped.err;
		EXPECT_EQ(read(file("dumped.csv")), "# versionlib: format 5, version 1.15.216.0, slots 5, label \"Starfield.exe\"\nid,offset\n1,0x00001000\n2,0x00001010\n");
		const auto encoded = run({ "encode", file("dumped.csv"), file("again.bin") });
		ASSERT_EQ(encoded.code, 0) << encoded.err;
		EXPECT_EQ(encoded.out, file("again.bin") + ": 2 IDs in 5 slots, 116 bytes\n");
		EXPECT_EQ(read(file("again.bin")), read(file("slots.bin")));
		// The answer for ID 4 shows that its slot is really there: without the empty slots at the
		// end, the message would say that the file ends before it.
		EXPECT_EQ(run({ "lookup", file("again.bin"), "4" }).err, "versionlib: " + file("again.bin") + ": slot 4 holds 0: the ID 4 does not exist in this build\n");

		// Sizes follow from the slots: 3 make 96 + 12 = 108 bytes and 7 make 124. So the count in
		// the header line is a minimum, and the largest ID can raise it. Format 2 has no use for
		// the count, and its one entry takes 3 bytes after a header of 32 with an empty label. In
		// the last case it is the count that goes over --max-slots, as the pair needs just 2
		// slots.
		const Answered cases[] = {
			// Written before the count was: the slots that the pairs need.
			{ { "encode", file("pairs.csv"), file("out.bin") }, "# versionlib: format 5, version 1.15.216.0, label \"Starfield.exe\"\n1,0x1000\n2,0x1010\n", 0, file("out.bin") + ": 2 IDs in 3 slots, 108 bytes\n" },
			// A pair added past the count takes the slots it needs.
			{ { "encode", file("pairs.csv"), file("out.bin") }, "# versionlib: format 5, version 1.15.216.0, slots 3, label \"\"\n1,0x1000\n6,0x1010\n", 0, file("out.bin") + ": 2 IDs in 7 slots, 124 bytes\n" },
			{ { "encode", file("pairs.csv"), file("out.bin"), "--format", "2" }, "# versionlib: format 5, version 1.15.216.0, slots 9, label \"\"\n1,0x1000\n", 0, file("out.bin") + ": 1 entry, 35 bytes\n" },
			{ { "encode", file("pairs.csv"), file("out.bin"), "--max-slots", "8" }, "# versionlib: format 5, version 1.15.216.0, slots 9, label \"\"\n1,0x1000\n", 1, "",
				"versionlib: " + file("pairs.csv") + ":1: the dump's 9 slots (0 MiB) are more than the 8 (0 MiB) that --max-slots allows; raise --max-slots\n" },
		};
		// Not expect_answers, because the input has to become the file pairs.csv and not standard
		// input.
		for (const auto& test : cases) {
			write(file("pairs.csv"), test.input);
			const auto result = run(test.args);
			EXPECT_EQ(result.out, test.out) << test.input;
			EXPECT_EQ(result.err, test.err) << test.input;
			EXPECT_EQ(result.code, test.code) << test.input;
		}
	}

	TEST_F(Versionlib, EncodeUsesTheSmallestOperands)
	{
		// The worked example's pairs in 11 entry bytes where the example spends 22: its first
		// entry takes a one-byte ID and a scaled one-byte offset (0x20 units of 8).
		write(file("pairs.csv"), "10,0x100\r\n11,0x124\r\n\r\n16,0x138\r\n14,0x130\r\n");
		// The table has Windows line ends and an empty line, and no line with column names; encode
		// must take all of that.
		const auto encoded = run({ "encode", file("pairs.csv"), file("out.bin"), "--version=1.2.3.4", "--label=abc", "--unit=8" });
		ASSERT_EQ(encoded.code, 0) << encoded.err;
		// The header of 32 bytes and the label's 3, then the entries. ID 11 is one more than the
		// ID before it and needs no operand, which makes its entry 2 bytes where the others take
		// 3. The sum is 46.
		EXPECT_EQ(fs::file_size(file("out.bin")), 35u + 3 + 2 + 3 + 3);
		// The two files differ in their bytes and lengths, but diff compares pairs and finds
		// nothing to report.
		EXPECT_EQ(run({ "diff", worked, file("out.bin") }).out, "");
	}

	TEST_F(Versionlib, DiffReportsAddedRemovedAndMovedIdsInIdOrder)
	{
		// Against the worked example, 11 is missing, 14 has moved by 4 and 17 is new; 10 and 16
		// are unchanged. 17 stands before 16 so that the file's own order is not ID order.
		write(file("new.csv"), "10,0x100\n14,0x134\n17,0x200\n16,0x138\n");
		ASSERT_EQ(run({ "encode", file("new.csv"), file("new.bin"), "--version", "1.2.3.5" }).code, 0);
		const auto result = run({ "diff", worked, file("new.bin") });
		// Unchanged IDs are left out of the plain report, and the rest come by ID whatever kind of
		// change they are.
		EXPECT_EQ(result.out, "removed 11 0x00000124\nmoved 14 0x00000130 0x00000134\nadded 17 0x00000200\n");
		EXPECT_EQ(result.code, 1);
	}

	// Exits as diff(1): 0 the same pairs, 1 different ones, 2 trouble.
	TEST_F(Versionlib, DiffAnswersForTheIdsAskedAboutOrInCounts)
	{
		write(file("new.csv"), "10,0x100\n14,0x134\n17,0x200\n16,0x138\n");
		ASSERT_EQ(run({ "encode", file("new.csv"), file("new.bin"), "--version", "1.2.3.5" }).code, 0);
		const auto     newer = file("new.bin");
		// Asked about single IDs, diff answers in the order asked, prints unchanged ones as well,
		// and lets just those IDs decide the exit code: 16 and 10 give 0 although the files differ
		// elsewhere. With no ID after --ids they come from standard input, where blank lines and
		// spaces do not matter. In the summary, 99 is counted as absent because neither file has
		// it.
		const Answered cases[] = {
			{ { "diff", worked, newer, "--ids", "10", "11", "14", "17", "99" }, "", 1,
				"same 10 0x00000100\nremoved 11 0x00000124\nmoved 14 0x00000130 0x00000134\nadded 17 0x00000200\nabsent 99\n" },
			{ { "diff", "--ids", "16", "0xA", "--", worked, newer }, "", 0, "same 16 0x00000138\nsame 10 0x00000100\n" },
			{ { "diff", worked, newer, "--ids" }, "14\n\n 11 \n", 1, "moved 14 0x00000130 0x00000134\nremoved 11 0x00000124\n" },
			{ { "diff", worked, newer, "--summary" }, "", 1, "same    2\nmoved   1\nadded   1\nremoved 1\n" },
			{ { "diff", worked, worked, "--summary" }, "", 0, "same    4\nmoved   0\nadded   0\nremoved 0\n" },
			{ { "diff", worked, newer, "--summary", "--ids", "11", "99" }, "", 1, "same    0\nmoved   0\nadded   0\nremoved 1\nabsent  1\n" },
			{ { "diff", worked, newer, "--ids", "ten" }, "", 2, "", "versionlib: \"ten\" is not an ID\nTry 'versionlib diff --help'.\n" },
			{ { "diff", worked, file("missing.bin") }, "", 2, "", "versionlib: " + file("missing.bin") + ": No such file or directory\n" },
		};
		expect_answers(cases);
	}

	// "--" ends the options: each word after it is an operand, whatever it looks like and
	// however many operands came before it.
	TEST_F(Versionlib, EveryWordAfterTwoDashesIsAnOperand)
	{
		write(file("pairs.csv"), "10,0x100\n");
		// Verify's line for the worked example, expected twice in the case that names the file on
		// both sides of the "--".
		const auto     ok = worked + ": ok, 4 entries\n";
		// The pairs of cases show what the dashes change. After them --json is a file name that
		// does not exist, and --version is one operand too many; before them, the same words are
		// options. A single "-" keeps its meaning as standard input even there, and its addresses
		// are answered in its place between the others.
		const Answered cases[] = {
			{ { "where", worked, "--", "0x100" }, "", 0, "0x100 = ID 10 + 0x0\n" },
			{ { "where", worked, "0x100", "--", "-", "0x124" }, "0x12F\n", 0, "0x100 = ID 10 + 0x0\n0x12F = ID 11 + 0xB\n0x124 = ID 11 + 0x0\n" },
			{ { "where", "--", worked, "0x100" }, "", 0, "0x100 = ID 10 + 0x0\n" },
			{ { "lookup", worked, "10", "--", "11" }, "", 0, "10 0x00000100\n11 0x00000124\n" },
			{ { "offset", worked, "--", "0x100" }, "", 0, "0x00000100 10\n" },
			{ { "verify", worked, "--", worked, "--json" }, "", 1, ok + ok, "versionlib: --json: No such file or directory\n" },
			{ { "diff", worked, "--", worked }, "", 0, "" },
			{ { "encode", file("pairs.csv"), "--", file("out.bin"), "--version", "1.2.3.4" }, "", 2, "", "versionlib: The following arguments were not expected: --version 1.2.3.4\nTry 'versionlib encode --help'.\n" },
			{ { "encode", file("pairs.csv"), "--version", "1.2.3.4", "--", file("out.bin") }, "", 0, file("out.bin") + ": 1 entry, 35 bytes\n" },
			{ { "dump", worked, "--", "--sort" }, "", 2, "", "versionlib: The following argument was not expected: --sort\nTry 'versionlib dump --help'.\n" },
			{ { "plugin", "--", file("missing.dll") }, "", 1, "", "versionlib: " + file("missing.dll") + ": No such file or directory\n" },
		};
		expect_answers(cases);
	}

	TEST_F(Versionlib, JsonHoldsTheFactsOfTheText)
	{
		const auto bit3 = (corpus / "bit_3.bin").string();
		write(file("new.csv"), "10,0x100\n14,0x134\n");
		ASSERT_EQ(run({ "encode", file("new.csv"), file("new.bin"), "--version", "1.2.3.5" }).code, 0);
		// Returns the parsed output. Text that is not JSON makes parse throw, which GoogleTest
		// reports as a failure of the test, while a wrong exit code is recorded and the test goes
		// on. The file commands used here answer with an array of one element a file, hence the
		// at(0); diff gives a single object.
		const auto json_of = [&](const std::vector<std::string>& a_args, int a_code) {
			const auto result = run(a_args);
			EXPECT_EQ(result.code, a_code) << a_args[0] << '\n'
										   << result.err;
			return nlohmann::json::parse(result.out);
		};

		const auto info = json_of({ "info", worked, "--json" }, 0).at(0);
		EXPECT_EQ(info["file"], worked);
		EXPECT_EQ(info["game_version"], "1.2.3.4");
		EXPECT_EQ(info["label"], "abc");
		EXPECT_EQ(info["entries"], 4);
		EXPECT_EQ(info["id_range"], (nlohmann::json{ { "smallest", 10 }, { "largest", 16 } }));
		// Offsets and IDs are JSON numbers, not the hexadecimal text of the plain output: 0x138
		// here is 312 in the file.
		EXPECT_EQ(info["largest_offset"], 0x138);
		EXPECT_EQ(info["in_id_order"], false);
		EXPECT_EQ(info["first_out_of_order"], (nlohmann::json{ { "entry", 3 }, { "id", 14 }, { "follows_id", 16 } }));

		// The label as the text spells it: a backslash, and bytes outside printable ASCII, as \xNN.
		ASSERT_EQ(run({ "encode", file("new.csv"), file("label.bin"), "--version", "1.2.3.5", "--label", std::string{ "a\\b\"c\x1B" } }).code, 0);
		// The expected string holds the escapes as text: the backslash in it is a real character,
		// which JSON has to escape once more and the parser has taken off again.
		EXPECT_EQ(json_of({ "info", file("label.bin"), "--json" }, 0).at(0)["label"], "a\\x5Cb\"c\\x1B");

		const auto lookup = json_of({ "lookup", worked, "16", "12", "--json" }, 1).at(0)["ids"];
		// An ID that is not in the file still gets its element, with an empty list of offsets, so
		// the answers match the question one to one. The exit code is 1 all the same.
		EXPECT_EQ(lookup, (nlohmann::json{ { { "id", 16 }, { "offsets", { 0x138 } } }, { { "id", 12 }, { "offsets", nlohmann::json::array() } } }));

		// The option may stand before the files. The verdicts come in the order of the files, so
		// the good one is element 0 and the bad one element 1.
		const auto verdict = json_of({ "verify", "--json", worked, bit3 }, 1);
		EXPECT_EQ(verdict[0]["ok"], true);
		EXPECT_EQ(verdict[1]["errors"], 1);
		EXPECT_EQ(verdict[1]["entries_decoded"], 2);
		EXPECT_EQ(verdict[1]["problems"][0], (nlohmann::json{ { "level", "error" }, { "entry", 2 }, { "position", 37 }, { "text", "type 0x08 has bit 3 set: unhandled type; the entries after it cannot be decoded" } }));

		const auto changes = json_of({ "diff", worked, file("new.bin"), "--json" }, 1);
		EXPECT_EQ(changes["differ"], true);
		// ID 10 is the same, 14 has moved, 11 and 16 are gone. Same, moved and removed add up to
		// the four entries of the old file.
		EXPECT_EQ(changes["counts"], (nlohmann::json{ { "same", 1 }, { "moved", 1 }, { "added", 0 }, { "removed", 2 } }));
		EXPECT_EQ(changes["changes"][0], (nlohmann::json{ { "id", 11 }, { "change", "removed" }, { "old_offsets", { 0x124 } }, { "new_offsets", nlohmann::json::array() } }));
		// With --summary the JSON still says whether the files differ, and the exit code agrees
		// with it.
		EXPECT_EQ(json_of({ "diff", worked, worked, "--json", "--summary" }, 0)["differ"], false);
	}

	// Each file is answered in turn; one that fails is reported and the others still are.
	TEST_F(Versionlib, InfoLookupAndVerifyTakeSeveralFiles)
	{
		const auto slots = file("slots.bin");
		const auto missing = file("missing.bin");
		const auto bit3 = (corpus / "bit_3.bin").string();
		write(slots, small_slots.bytes());

		// The missing file stands in the middle, so that the output proves the third file was read
		// after the failure. One failure is enough for exit code 1.
		const auto info = run({ "info", worked, missing, slots });
		EXPECT_EQ(info.code, 1);
		EXPECT_EQ(info.err, "versionlib: " + missing + ": No such file or directory\n");
		EXPECT_TRUE(info.out.starts_with("file           " + worked + "\nformat         2\n")) << info.out;
		// With more than one file each block begins with the file's name, and an empty line parts
		// it from the block before. The missing file leaves nothing between the two.
		EXPECT_NE(info.out.find("in ID order    no: entry 3 (ID 14) follows ID 16\n\nfile           " + slots + "\nformat         5\n"), std::string::npos) << info.out;

		// Each ID is looked up in each file, so 16 and 1 give one hit and one message apiece. The
		// files' names come before the answers because there are two of them; with one file they
		// are left out. An ID given as 0xA is printed in decimal.
		const Answered cases[] = {
			{ { "lookup", worked, slots, "16", "1" }, "", 1, worked + ": 16 0x00000138\n" + slots + ": 1 0x00001000\n",
				"versionlib: " + worked + ": no entry has the ID 1\nversionlib: " + slots + ": no ID 16: the file's 5 slots end before it\n" },
			{ { "lookup", worked, slots, "0xA" }, "", 1, worked + ": 10 0x00000100\n", "versionlib: " + slots + ": no ID 10: the file's 5 slots end before it\n" },
			{ { "verify", worked, bit3, slots }, "", 1,
				worked + ": ok, 4 entries\n" + bit3 + ": entry 2, byte 37: error: type 0x08 has bit 3 set: unhandled type; the entries after it cannot be decoded\n" + bit3 + ": 1 error, 0 warnings, 2 entries decoded\n" + slots + ": ok, 3 IDs in 5 slots\n" },
			{ { "verify", worked, missing }, "", 1, worked + ": ok, 4 entries\n", "versionlib: " + missing + ": No such file or directory\n" },
		};
		expect_answers(cases);
	}

	// where's refusal of an address in another module than the game's.
	std::string other_module(std::string_view a_source, std::string_view a_address, std::string_view a_module)
	{
		// a_source is empty for an operand and "standard input:N: " for a line. The address and
		// the module must be passed as the program prints them, with backslashes and control bytes
		// already escaped.
		return fmt::format("versionlib: {}{} is an address in \"{}\", not in the game's Starfield.exe: the address library holds the offsets of the game's module only\n", a_source, a_address, a_module);
	}

	// The worked example's IDs lie at 0x100 (10), 0x124 (11), 0x130 (14) and 0x138 (16).
	TEST_F(Versionlib, WhereNamesTheIdAtOrBelowEachAddress)
	{
		const auto        below_all = ": below every ID (the lowest offset is 0x00000100, ID 10)\n";
		const std::string largest = " (the largest offset is 0x00000138, ID 16)";
		// The remark that follows an address which was taken as absolute. Its argument is the
		// address less the image base, with "0x" and no padding: 0x14000012F gives 0x12F.
		const auto        absolute = [](std::string_view a_offset) { return fmt::format(" (an absolute address: the offset {} from the image base 0x140000000)", a_offset); };
		// The refusal of an operand, which ends in exit code 2. A line of standard input without
		// an address gets another message and lets the run go on.
		const auto        not_an_address = [](std::string_view a_text) { return fmt::format("versionlib: \"{}\" is not an address: give a hexadecimal offset or MODULE+OFFSET\nTry 'versionlib where --help'.\n", a_text); };
		// The distances are plain differences from the nearest ID at or below: 0x12F - 0x124 = 0xB
		// and 0x134 - 0x130 = 0x4. Past the end they count from the largest offset, so 0x1000 -
		// 0x138 = 0xEC8. An address without an ID is still an answer with exit code 0, while a
		// line that holds no address or names another module makes it 1, and an operand that
		// cannot be read makes it 2 before anything is printed.
		const Answered    cases[] = {
			   { { "where", worked, "0x100", "12F", "Starfield.exe+0x134", "0x138" }, "", 0, "0x100 = ID 10 + 0x0\n12F = ID 11 + 0xB\nStarfield.exe+0x134 = ID 14 + 0x4\n0x138 = ID 16 + 0x0\n" },
			   // An address that no ID covers is answered in its turn.
			   { { "where", worked, "0xFF", "0x139", "0x12F" }, "", 0, "0xFF" + std::string{ below_all } + "0x139: past the largest offset by 0x1" + largest + "\n0x12F = ID 11 + 0xB\n" },
			   // A crash log's module and offset without "0x", as an operand and on standard input.
			   { { "where", worked, "Starfield.exe+12F", "Starfield.exe+0X134" }, "", 0, "Starfield.exe+12F = ID 11 + 0xB\nStarfield.exe+0X134 = ID 14 + 0x4\n" },
			   { { "where", worked }, "  [0] 0x7FF6A1B2C3D4 Starfield.exe+12F\n  [1] Starfield.exe+124)\nC+deadline\n", 1, "Starfield.exe+12F = ID 11 + 0xB\nStarfield.exe+124 = ID 11 + 0x0\n",
				   "versionlib: standard input:3: no address in \"C+deadline\"\n" },
			   // An absolute address, as a debugger shows it, from the executable's image base;
			   // with a module, or below the image base, a number is an offset.
			   { { "where", worked, "0x14000012F", "0x140001000", "Starfield.exe+0x14000012F" }, "", 0,
				   "0x14000012F" + absolute("0x12F") + " = ID 11 + 0xB\n0x140001000" + absolute("0x1000") + ": past the largest offset by 0xEC8" + largest +
					   "\nStarfield.exe+0x14000012F: past the largest offset by 0x13FFFFFF7" + largest + "\n" },
			   // The image base itself is the offset 0, the address just below it an offset.
			   { { "where", worked, "0x140000000", "0x13FFFFFFF" }, "", 0,
				   "0x140000000" + absolute("0x0") + std::string{ below_all } + "0x13FFFFFFF: past the largest offset by 0x13FFFFEC7" + largest + "\n" },
			   // "-" is standard input, read in its place among the operands.
			   { { "where", worked, "0x100", "-", "0x124" }, "0x12F\nStarfield.exe+0x130\n", 0, "0x100 = ID 10 + 0x0\n0x12F = ID 11 + 0xB\nStarfield.exe+0x130 = ID 14 + 0x0\n0x124 = ID 11 + 0x0\n" },
			   { { "where", worked, "-", "-" }, "", 2, "", "versionlib: \"-\" stands for standard input, which is read once: give it once\nTry 'versionlib where --help'.\n" },
			   { { "where", worked }, "Call stack:\n  [0] 0x7FF6A1B2C3D4 Starfield.exe+0x12F\n\n  [1] KERNEL32.DLL+0x17344 (BaseThreadInitThunk)\r\n 0x130 \n", 1,
				   "Starfield.exe+0x12F = ID 11 + 0xB\n0x130 = ID 14 + 0x0\n", "versionlib: standard input:1: no address in \"Call stack:\"\n" + other_module("standard input:4: ", "KERNEL32.DLL+0x17344", "KERNEL32.DLL") },
			   { { "where", worked, "Starfield.exe+0x" }, "", 2, "", not_an_address("Starfield.exe+0x") },
			   { { "where", worked, "Starfield.exe+12G" }, "", 2, "", not_an_address("Starfield.exe+12G") },
			   // More hexadecimal digits than 64 bits hold, as an operand and on standard input.
			   { { "where", worked, "Starfield.exe+0x11111111111111111" }, "", 2, "", not_an_address("Starfield.exe+0x11111111111111111") },
			   { { "where", worked }, "[0] Starfield.exe+0x11111111111111111\n[1] A+0x11111111111111111 Starfield.exe+0x00000000000000000130\n", 1, "Starfield.exe+0x00000000000000000130 = ID 14 + 0x0\n",
				   "versionlib: standard input:1: no address in \"[0] Starfield.exe+0x11111111111111111\"\n" },
			   // What the input holds is echoed with its control bytes escaped.
			   { { "where", worked, "\x1B[2JStarfield.exe\a+0x12F" }, "", 1, "", other_module("", "\\x1B[2JStarfield.exe\\x07+0x12F", "\\x1B[2JStarfield.exe\\x07") },
			   { { "where", worked }, "\x1B]0;title\a+0x10\n\x1B[2J\n", 1, "",
				   other_module("standard input:1: ", "\\x1B]0;title\\x07+0x10", "\\x1B]0;title\\x07") + "versionlib: standard input:2: no address in \"\\x1B[2J\"\n" },
			   // Only the game's module has its offsets in the library, whose name crash logs
			   // spell in any case, after a folder or a bracket; a line of another module says
			   // so and the rest are answered.
			   { { "where", worked, "ntdll.dll+0x12F", "STARFIELD.EXE+0x12F", "C:\\Games\\Starfield.exe+0x12F", "Starfield+0x12F" }, "", 1,
				   "STARFIELD.EXE+0x12F = ID 11 + 0xB\nC:\\x5CGames\\x5CStarfield.exe+0x12F = ID 11 + 0xB\n", other_module("", "ntdll.dll+0x12F", "ntdll.dll") + other_module("", "Starfield+0x12F", "Starfield") },
			   { { "where", worked }, "  [0] 0x7FF8A1B2C3D4 ntdll.dll+0x9F6A4\n  [1] 0x7FF8A1B20000 KERNELBASE.dll+0x2F6A4\n  [2] 0x7FF6A1B2C3D4 starfield.exe+0x12F\n  [3] (Starfield.exe+0x124)\n  [4] MyPlugin.dll+0x130\n", 1,
				   "starfield.exe+0x12F = ID 11 + 0xB\n(Starfield.exe+0x124 = ID 11 + 0x0\n",
				   other_module("standard input:1: ", "ntdll.dll+0x9F6A4", "ntdll.dll") + other_module("standard input:2: ", "KERNELBASE.dll+0x2F6A4", "KERNELBASE.dll") +
					   other_module("standard input:5: ", "MyPlugin.dll+0x130", "MyPlugin.dll") },
			   { { "where", worked }, "Starfield.exe+0x12F\n", 0, "Starfield.exe+0x12F = ID 11 + 0xB\n" },
			   { { "where", worked, "--json", "0x12F", "0x10", "0x140000139" }, "", 0,
				   "{\n  \"file\": \"" + worked + "\",\n  \"addresses\": [\n"
													 "    {\n      \"address\": \"0x12F\",\n      \"offset\": 303,\n      \"id\": 11,\n      \"distance\": 11\n    },\n"
													 "    {\n      \"address\": \"0x10\",\n      \"offset\": 16,\n      \"id\": null\n    },\n"
													 "    {\n      \"address\": \"0x140000139\",\n      \"offset\": 313,\n      \"image_base\": 5368709120,\n      \"id\": null,\n      \"past_largest_offset_by\": 1\n    }\n  ]\n}\n" },
			   { { "where", worked, "--json", "-" }, "ntdll.dll+0x12F\n", 1,
				   "{\n  \"file\": \"" + worked + "\",\n  \"addresses\": [\n    {\n      \"address\": \"ntdll.dll+0x12F\",\n      \"offset\": 303,\n      \"other_module\": \"ntdll.dll\",\n      \"id\": null\n    }\n  ]\n}\n",
				   other_module("standard input:1: ", "ntdll.dll+0x12F", "ntdll.dll") },
		};
		expect_answers(cases);

		const auto slots = file("slots.bin");
		write(slots, small_slots.bytes());
		// The same question on a format-5 file: 0x1031 lies one byte past ID 3 at 0x1030. The
		// lowest offset is that of ID 1, so the slots that hold 0 must not count as offsets.
		EXPECT_EQ(run({ "where", slots, "0x1031", "0x1070", "0x100" }).out,
			"0x1031 = ID 3 + 0x1\n0x1070 = ID 4 + 0x0\n0x100: below every ID (the lowest offset is 0x00001000, ID 1)\n");
	}

	TEST_F(Versionlib, EachErrorHasItsMessageAndExitCode)
	{
		const auto bit3 = (corpus / "bit_3.bin").string();
		const auto unit0 = (corpus / "unit_0_scaled.bin").string();
		const auto format3 = (corpus / "format_3.bin").string();
		const auto cut_header = (corpus / "cut_in_header.bin").string();
		const auto cut_entry = (corpus / "cut_in_entry.bin").string();
		const auto huge_count = (corpus / "huge_count.bin").string();
		write(file("bad.csv"), "id,offset\n10,0x100\n11 0x124\n");
		write(file("badid.csv"), "ten,0x100\n");
		write(file("badoffset.tsv"), "10\t0xZZ\n");
		write(file("twice.csv"), "10,0x100\n11,0x108\n10,0x110\n");
		write(file("good.csv"), "10,0x100\n");
		// Begins with the two letters of a Windows program but has none of its headers. It serves
		// two cases: as the executable it is an image that cannot be read, and as a library it is
		// named by what it starts with.
		write(file("notpe.exe"), "MZ but nothing else");
		write(file("game.exe"), test::build_pe({}));
		write(file("plugin.dll"), test::build_dll({}).bytes);
		// A pipe that nobody writes to: opening it for reading the ordinary way would block. The
		// case can end just because the program looks at the kind of file first.
		ASSERT_EQ(mkfifo(file("fifo").c_str(), 0600), 0);
		fs::create_directory(file("folder"));
		// A hex escape ends only where its literal ends: the literals stay side by side.
		// clang-format off
		write(file("utf16le.csv"), std::string_view{ "\xFF\xFE" "1\0,\0" "1\0\n\0", 10 });
		// The length of 10 covers the mark and four characters of two bytes each, and has to be
		// given because the text is full of zeros. The 0 byte and the digit after it are kept in
		// separate literals as well, since "\01" would be a single octal escape.
		write(file("utf16be.csv"), std::string_view{ "\xFE\xFF" "\0" "1\0,\0" "1\0\n", 10 });
		// clang-format on
		std::string utf16 = "\xFF\xFE";
		for (const char byte : std::string_view{ "# versionlib: format 2, version 1.2.3.4, offset unit 8, label \"abc\"\r\nid,offset\r\n10,0x00000100\r\n" }) {
			// Appends the character and then a 0, the little-endian form of an ASCII character,
			// which agrees with the mark put at the start. The list form keeps the 0; a string
			// literal would lose it.
			utf16 += { byte, '\0' };
		}
		write(file("utf16dump.csv"), utf16);
		// The header claims 8 slots and 4 follow, which are 16 bytes. Eight is less than 16, so a
		// check against the bytes alone would pass; the 32 bytes that 8 slots need are not there.
		write(file("few_slots.bin"), SlotFile{ .slots = { 0, 1, 2, 3 }, .slot_count = 8 }.bytes());

		// Exit code 2 stands for a command line that cannot be used, and then the message ends in
		// a pointer to the help; 1 stands for a file that cannot be read or written. Diff is the
		// exception and gives 2 for bad files too, as its 1 means a difference. Encode cases write
		// to out.bin or /dev/null, and none may leave an out.bin behind.
		const Failure cases[] = {
			{ {}, 2, "Reads and writes address-library files (formats 2 and 5).\nUsage: versionlib [OPTIONS] SUBCOMMAND\n" },
			{ { "frob" }, 2, "versionlib: no command \"frob\"\nTry 'versionlib --help'.\n" },
			{ { "info" }, 2, "versionlib: FILE is required\nTry 'versionlib info --help'.\n" },
			{ { "diff", worked, worked, worked }, 2, "versionlib: The following argument was not expected: " + worked + "\nTry 'versionlib diff --help'.\n" },
			{ { "dump", worked, "--color" }, 2, "versionlib: The following argument was not expected: --color\nTry 'versionlib dump --help'.\n" },
			{ { "dump", worked, "--sort", "size" }, 2, "versionlib: --sort takes file or id or offset, not \"size\"\nTry 'versionlib dump --help'.\n" },
			// A refused word is echoed with its control bytes escaped, as every refusal is.
			{ { "dump", worked, "--sort", "\x1B[2J" }, 2, "versionlib: --sort takes file or id or offset, not \"\\x1B[2J\"\nTry 'versionlib dump --help'.\n" },
			{ { "dump", worked, "--format" }, 2, "versionlib: --format: 1 required FORMAT missing\nTry 'versionlib dump --help'.\n" },
			{ { "dump", worked, "--format=csv", "--format=tsv" }, 2, "versionlib: --format: At Most 1 required but received 2\nTry 'versionlib dump --help'.\n" },
			{ { "lookup", worked, "ten" }, 2, "versionlib: \"ten\" is not an ID\nTry 'versionlib lookup --help'.\n" },
			{ { "offset", worked, "0x" }, 2, "versionlib: \"0x\" is not a hexadecimal offset\nTry 'versionlib offset --help'.\n" },
			{ { "encode", file("good.csv"), file("out.bin") }, 2, "versionlib: encode needs --version A.B.C.D, or an INPUT that dump wrote\nTry 'versionlib encode --help'.\n" },
			{ { "encode", file("good.csv"), file("out.bin"), "--version", "1.2.3" }, 2, "versionlib: --version takes four numbers of 0 to 65535 between dots, not \"1.2.3\"\nTry 'versionlib encode --help'.\n" },
			{ { "encode", file("good.csv"), file("out.bin"), "--version", "1.2.3.65536" }, 2, "versionlib: --version takes four numbers of 0 to 65535 between dots, not \"1.2.3.65536\"\nTry 'versionlib encode --help'.\n" },
			{ { "encode", file("good.csv"), file("out.bin"), "--version", "1.2.3.4", "--unit", "-8" }, 2, "versionlib: --unit takes a number of 0 to 4294967295, not \"-8\"\nTry 'versionlib encode --help'.\n" },
			{ { "info", file("missing.bin") }, 1, "versionlib: " + file("missing.bin") + ": No such file or directory\n" },
			{ { "dump", "" }, 1, "versionlib: : No such file or directory\n" },
			{ { "info", bit3 }, 1, "versionlib: " + bit3 + ": unhandled type\n" },
			{ { "dump", unit0 }, 1, "versionlib: " + unit0 + ": offset unit is 0 but entry 2 is scaled\n" },
			{ { "lookup", format3, "1" }, 1, "versionlib: " + format3 + ": Unsupported address library format: 3\nThe formats read here are 2 and 5.\n" },
			{ { "offset", cut_header, "0" }, 1, "versionlib: " + cut_header + ": the file ends inside its header\n" },
			{ { "diff", worked, cut_entry }, 2, "versionlib: " + cut_entry + ": the file ends before its 4 entries\n" },
			{ { "info", huge_count }, 1, "versionlib: " + huge_count + ": the file ends before its 4294967295 entries\n" },
			{ { "lookup", worked, "10", "12", "16" }, 1, "versionlib: " + worked + ": no entry has the ID 12\n" },
			{ { "offset", worked, "0x101" }, 1, "versionlib: " + worked + ": no entry has the offset 0x00000101\n" },
			{ { "encode", file("bad.csv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("bad.csv") + ":3: expected an ID and an offset separated by a comma\n" },
			{ { "encode", file("badid.csv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("badid.csv") + ":1: \"ten\" is not an ID\n" },
			{ { "encode", file("badoffset.tsv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("badoffset.tsv") + ":1: \"0xZZ\" is not a hexadecimal offset\n" },
			{ { "encode", file("twice.csv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("twice.csv") + ":3: ID 10 is already on line 1\n" },
			{ { "encode", file("utf16le.csv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("utf16le.csv") + ": UTF-16 text (little-endian byte-order mark); save the table as UTF-8\n" },
			{ { "encode", file("utf16be.csv"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("utf16be.csv") + ": UTF-16 text (big-endian byte-order mark); save the table as UTF-8\n" },
			// As Windows PowerShell 5.1 saves a dump: UTF-16 is named before the header line is looked for.
			{ { "encode", file("utf16dump.csv"), file("out.bin") }, 1, "versionlib: " + file("utf16dump.csv") + ": UTF-16 text (little-endian byte-order mark); save the table as UTF-8\n" },
			// The slots outnumber the bytes after the header over four, though not the bytes.
			{ { "info", file("few_slots.bin") }, 1, "versionlib: " + file("few_slots.bin") + ": the file ends before its 8 slots\n" },
			{ { "encode", file("good.csv"), "/dev/null", "--version", "1.2.3.4" }, 1, "versionlib: /dev/null: not a regular file; encode writes files only\n" },
			{ { "encode", file("good.csv"), file("out.bin"), "--version", "1.2.3.4", "--max-slots", "9" }, 2, "versionlib: --max-slots is for format 5: format 2 has no slots\nTry 'versionlib encode --help'.\n" },
			// Inputs that are no files: a read would wait or never end.
			{ { "info", "/dev/zero" }, 1, "versionlib: /dev/zero: a device, not a regular file; versionlib reads regular files only\n" },
			{ { "dump", file("fifo") }, 1, "versionlib: " + file("fifo") + ": a pipe, not a regular file; versionlib reads regular files only\n" },
			{ { "encode", file("folder"), file("out.bin"), "--version", "1.2.3.4" }, 1, "versionlib: " + file("folder") + ": a folder, not a regular file; versionlib reads regular files only\n" },
			{ { "verify", file("good.csv") + "/x" }, 1, "versionlib: " + file("good.csv") + "/x: Not a directory\n" },
			{ { "verify", worked, "--exe", file("notpe.exe") }, 1, "versionlib: " + file("notpe.exe") + ": not a readable PE image: a header points past the end of the file\n" },
			// A program given as a library is named as what it is, with the command that reads it.
			{ { "info", file("plugin.dll") }, 1, "versionlib: " + file("plugin.dll") + ": a DLL, not an address library; versionlib plugin reads a plug-in DLL's record\n" },
			{ { "verify", file("game.exe") }, 1, "versionlib: " + file("game.exe") + ": an executable, not an address library; verify takes the game's executable with --exe, beside its library file\n" },
			{ { "where", file("notpe.exe"), "0x100" }, 1, "versionlib: " + file("notpe.exe") + ": a Windows program file (it starts with \"MZ\"), not an address library\n" },
			{ { "diff", worked, file("plugin.dll") }, 2, "versionlib: " + file("plugin.dll") + ": a DLL, not an address library; versionlib plugin reads a plug-in DLL's record\n" },
		};
		for (const auto& failure : cases) {
			const auto result = run(failure.args);
			// The run without arguments has no first element to name, so it must be told apart
			// before args[0] is touched.
			const auto name = failure.args.empty() ? std::string{ "(none)" } : failure.args[0] + " " + failure.err;
			EXPECT_EQ(result.code, failure.code) << name;
			if (failure.args.empty()) {
				// Without arguments the help text comes on the error stream; its first two lines
				// are checked here and the rest may change freely.
				EXPECT_TRUE(result.err.starts_with(failure.err)) << result.err;
			} else {
				EXPECT_EQ(result.err, failure.err) << name;
			}
		}
		EXPECT_FALSE(fs::exists(file("out.bin"))) << "a bad input must not write its output";

		// Root reads every file; anyone else is refused one without read permission.
		if (geteuid() != 0) {
			write(file("secret.bin"), "");
			// The permissions are taken away after the file has been written, because the test
			// could not open it afterwards either. The scratch folder can still be removed:
			// deleting a file needs rights on the folder, not on the file.
			fs::permissions(file("secret.bin"), fs::perms::none);
			EXPECT_EQ(run({ "info", file("secret.bin") }).err, "versionlib: " + file("secret.bin") + ": cannot be opened: Permission denied\n");
		}
	}

	// Each of these once took gigabytes, hours or ten million lines; under a limit far below
	// what that needs, they end at once with the cause.
	TEST_F(Versionlib, HostileInputsEndWithTheirCauseInBoundedMemory)
	{
		constexpr std::uint64_t limit_mib = 256;
		// The largest count that a 32-bit field can claim. At 4 bytes a slot it stands for nearly
		// 16 GiB, far beyond the limit above.
		constexpr auto          all_slots = 0xFFFF'FFFFu;
		write(file("high_id.csv"), "id,offset\n200000000,0x10\n");
		auto claims = test::format_5_header(all_slots);
		// One slot follows the header that claims 4294967295, so the count has to be checked
		// against the file's size before memory is set aside for it.
		write(file("claims.bin"), claims.u32(0x10).data);
		// 4 GiB, nearly all of it a hole after two slots.
		write(file("long.bin"), test::format_5_header(2).u32(0).u32(0x10).data);
		// The 4 is made a 64-bit number before the shift, because 4 shifted by 30 is 2^32 and does
		// not fit in 32 bits. The added part reads as zeros and takes next to no disk space on
		// file systems with sparse files.
		fs::resize_file(file("long.bin"), std::uint64_t{ 4 } << 30);
		// Type 0x12: the ID plus a byte of 0, the next offset; every entry has ID 0.
		constexpr std::uint32_t repeats = 100'000;
		// All entries share ID 0, so the first is good and each of the other 99999 repeats it.
		// That is the number of errors expected below.
		auto                    same = test::Bytes::header(repeats);
		for (std::uint32_t i = 0; i < repeats; ++i) {
			same.u8({ 0x12, 0x00 });
		}
		write(file("same_id.bin"), same.data);

		// 200000001 slots of 4 bytes are 762 MiB, rounded down, and the default of 16777216 slots
		// is 64 MiB. The third file is valid: its header says two slots, and info must read those
		// and succeed without loading the 4 GiB behind them.
		const Failure cases[] = {
			{ { "encode", file("high_id.csv"), file("out.bin"), "--format", "5", "--version", "1.2.3.4" }, 1,
				"versionlib: " + file("high_id.csv") + ": ID 200000000 needs 200000001 slots (762 MiB), more than the 16777216 (64 MiB) that --max-slots allows; no real file has that many: check the ID, or raise --max-slots\n" },
			{ { "info", file("claims.bin") }, 1, "versionlib: " + file("claims.bin") + ": the file ends before its 4294967295 slots\n" },
			{ { "info", file("long.bin") }, 0, "" },
		};
		for (const auto& failure : cases) {
			const auto result = run(failure.args, { .memory_limit_mib = limit_mib });
			EXPECT_EQ(result.code, failure.code) << failure.args[1];
			EXPECT_EQ(result.err, failure.err);
		}

		// A line far longer than any crash log's is passed over without being held; the lines
		// after it are still answered.
		constexpr std::uint64_t where_limit_mib = 16;
		// 32 MiB of one letter, twice the memory the run is given, so a program that kept the line
		// could not finish. It ends like an address, "+0x130", which must not be answered: the one
		// line of output belongs to the second line.
		const auto              long_line = std::string(2 * where_limit_mib * 1024 * 1024, 'A') + "+0x130\nStarfield.exe+0x130\n";
		const auto              where = run({ "where", worked }, { .input = long_line, .memory_limit_mib = where_limit_mib });
		EXPECT_EQ(where.out, "Starfield.exe+0x130 = ID 14 + 0x0\n");
		EXPECT_EQ(where.err, "versionlib: standard input:1: a line of more than 65536 bytes, passed over; no crash log has lines that long\n");
		// The line passed over counts as a failure although the other one was answered.
		EXPECT_EQ(where.code, 1);

		const auto verified = run({ "verify", file("same_id.bin") }, { .memory_limit_mib = limit_mib });
		EXPECT_EQ(verified.code, 1);
		// Ten errors are shown by default, then one line for the rest and one with the totals, 12
		// in all. The rest is 99999 - 10 = 99989. On a failure just the first 2000 characters are
		// printed.
		EXPECT_EQ(std::ranges::count(verified.out, '\n'), 12) << verified.out.substr(0, 2000);
		EXPECT_NE(verified.out.find(": error: ... and 99989 more of this kind (ID again)\n"), std::string::npos) << verified.out;
		EXPECT_TRUE(verified.out.ends_with(": 99999 errors, 0 warnings, 100000 entries decoded\n")) << verified.out;

		// --max-errors moves that one bound; the exit code and the counts stay.
		const std::pair<std::string, std::size_t> bounds[] = { { "0", 0 }, { "3", 3 }, { "100000", 99999 } };
		for (const auto& [bound, shown] : bounds) {
			const auto bounded = run({ "verify", file("same_id.bin"), "--max-errors", bound });
			EXPECT_EQ(bounded.code, 1) << bound;
			// Two lines come on top of the errors shown, the one for the rest and the totals. When
			// nothing is left out the first of them goes: 0 gives 2 lines, 3 gives 5, and 100000
			// gives 99999 + 1.
			EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(bounded.out, '\n')), shown + (shown < 99999 ? 2 : 1)) << bound;
			// Compares two truths: the line about the rest must be there exactly when errors were
			// left out.
			EXPECT_EQ(bounded.out.find(fmt::format(": error: ... and {} more of this kind (ID again)\n", 99999 - shown)) != std::string::npos, shown < 99999) << bound;
			EXPECT_TRUE(bounded.out.ends_with(": 99999 errors, 0 warnings, 100000 entries decoded\n")) << bound;
		}
		// One problem is listed and 99998 are counted under omitted; errors keeps the full number,
		// so a reader of the JSON can see that the list is not complete.
		const auto counts = nlohmann::json::parse(run({ "verify", file("same_id.bin"), "--max-errors=1", "--json" }).out).at(0);
		EXPECT_EQ(counts["errors"], 99999);
		EXPECT_EQ(counts["problems"].size(), 1u);
		EXPECT_EQ(counts["omitted"], (nlohmann::json{ { { "level", "error" }, { "kind", "ID again" }, { "count", 99998 } } }));
		EXPECT_EQ(run({ "verify", file("same_id.bin"), "--max-errors", "-1" }).err, "versionlib: --max-errors takes a number of 0 to 4294967295, not \"-1\"\nTry 'versionlib verify --help'.\n");
	}

	TEST_F(Versionlib, MemoryThatRunsOutIsReportedWithTheFileAndWhatWasBuilt)
	{
		// Under the address sanitizer the child would be ended by the sanitizer and not reach its
		// own message, so there is nothing to compare.
		if (!test::allocation_failure_throws) {
			GTEST_SKIP() << "the address sanitizer ends a program whose allocation fails";
		}
		// ID 4294967294 needs 4294967295 slots, counting slot 0. The run raises --max-slots to
		// just that number: the check of the count passes, and the allocation of nearly 16 GiB is
		// what fails under 256 MiB.
		write(file("last_id.csv"), "4294967294,0x10\n");
		const auto result = run({ "encode", file("last_id.csv"), file("out.bin"), "--format", "5", "--version", "1.2.3.4", "--max-slots", "4294967295" }, { .memory_limit_mib = 256 });
		EXPECT_EQ(result.code, 1);
		EXPECT_EQ(result.err, "versionlib: " + file("last_id.csv") + ": not enough memory for the file of its 4294967295 slots\n");
	}

	TEST_F(Versionlib, EncodeReadsAUtf8ByteOrderMarkAsIfItHadNone)
	{
		write(file("plain.csv"), "10,0x100\n11,0x124\n");
		// The file made without a mark is what the others are compared with, so the test stops
		// here if it cannot be made.
		ASSERT_EQ(run({ "encode", file("plain.csv"), file("plain.bin"), "--version", "1.2.3.4" }).code, 0);
		// A hex escape ends only where its literal ends: the literals stay side by side.
		// clang-format off
		for (const auto text : { "\xEF\xBB\xBFid,offset\n10,0x100\n11,0x124\n", "\xEF\xBB\xBF" "10,0x100\n11,0x124\n", "\xEF\xBB\xBFid\toffset\n10\t0x100\n11\t0x124\n" }) {
			// The mark stands before the column names, before the first ID and before column names
			// parted by tabs. Were it taken as part of the text, the first ID would be unreadable
			// and the column names would not be known as such.
			write(file("marked.csv"), text);
			const auto encoded = run({ "encode", file("marked.csv"), file("marked.bin"), "--version", "1.2.3.4" });
			EXPECT_EQ(encoded.code, 0) << encoded.err;
			EXPECT_EQ(read(file("marked.bin")), read(file("plain.bin"))) << text;
		}
		// clang-format on
	}

	TEST_F(Versionlib, AFailedEncodeLeavesTheExistingOutputAsItWas)
	{
		constexpr std::string_view previous = "the previous output";
		constexpr std::uint64_t    limit = 4096;
		write(file("many.csv"), many_pairs(3000));
		// The second line has a semicolon, so encode fails while reading, after a good first pair.
		write(file("bad.csv"), "10,0x100\n11;0x124\n");
		write(file("out.bin"), previous);
		// Mode 0640, which differs from the 0644 that a new file gets under the common umask of
		// 022. The last part of the test can then see that the replacement took over the old
		// file's permissions.
		fs::permissions(file("out.bin"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

		// Encode fails at two points: before it writes anything, and in the middle of writing,
		// when the file reaches 4096 bytes. The old output must survive both.
		const std::pair<std::string, test::Launch> failures[] = {
			{ "bad.csv", {} },
			{ "many.csv", { .file_size_limit = limit } },
		};
		for (const auto& [input, launch] : failures) {
			const auto result = run({ "encode", file(input), file("out.bin"), "--version", "1.2.3.4" }, launch);
			EXPECT_EQ(result.code, 1) << input;
			EXPECT_EQ(read(file("out.bin")), previous) << input;
			// The list is complete, so a temporary file under whatever name would make it fail.
			EXPECT_EQ(files(), (std::vector<std::string>{ "bad.csv", "many.csv", "out.bin" })) << "no temporary file stays behind";
		}
		// The message names the output that the user asked for, not the temporary file that hit
		// the limit.
		EXPECT_EQ(run({ "encode", file("many.csv"), file("out.bin"), "--version", "1.2.3.4" }, { .file_size_limit = limit }).err,
			"versionlib: " + file("out.bin") + ": cannot be written: File too large\n");

		const auto replaced = run({ "encode", file("many.csv"), file("out.bin"), "--version", "1.2.3.4" });
		EXPECT_EQ(replaced.code, 0) << replaced.err;
		// The finished file is larger than the limit, which proves that the limited run above was
		// really cut short and did not fail for another reason.
		EXPECT_GT(fs::file_size(file("out.bin")), limit);
		EXPECT_EQ(fs::status(file("out.bin")).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
		EXPECT_EQ(files(), (std::vector<std::string>{ "bad.csv", "many.csv", "out.bin" }));
	}

	// The temporary file beside the output has a short name of its own.
	TEST_F(Versionlib, EncodeWritesAnOutputOfTheLongestNameTheFolderTakes)
	{
		write(file("pairs.csv"), "10,0x100\n");
		// The limit is asked of the file system that holds the scratch folder, through a file that
		// exists there. Where it is 255, the name is 251 letters and ".bin". A temporary name made
		// by adding to the output's name would be too long.
		const auto longest = static_cast<std::size_t>(pathconf(file("pairs.csv").c_str(), _PC_NAME_MAX));
		const auto name = std::string(longest - 4, 'n') + ".bin";
		// The first round finds no output and creates it, the second replaces one that is there.
		// Nothing is written for the empty string, since even an empty file would count as
		// existing.
		for (const auto* previous : { "", "the previous output" }) {
			if (*previous != '\0') {
				write(file(name), previous);
			}
			const auto result = run({ "encode", file("pairs.csv"), file(name), "--version", "1.2.3.4" });
			EXPECT_EQ(result.code, 0) << result.err;
			EXPECT_EQ(result.out, file(name) + ": 1 entry, " + std::to_string(fs::file_size(file(name))) + " bytes\n");
			EXPECT_EQ(files(), (std::vector<std::string>{ name, "pairs.csv" }));
		}
	}

	TEST_F(Versionlib, EncodeReplacesWhatALinkLeadsToAndRefusesAReadOnlyOutput)
	{
		constexpr std::string_view previous = "the previous output";
		write(file("pairs.csv"), "10,0x100\n");
		const auto encode_to = [&](const std::string& a_output) { return run({ "encode", file("pairs.csv"), a_output, "--version", "1.2.3.4" }); };
		// A format-2 library begins with its format number in four bytes. The view's length is
		// given because three of them are 0 and would end a plain literal.
		const auto is_encoded = [&](const std::string& a_path) { return read(a_path).starts_with(std::string_view{ "\x02\0\0\0", 4 }); };

		fs::create_directory(file("real"));
		write(file("real/out.bin"), previous);
		// A relative target is resolved from the link's own folder, so both links lead into real.
		// The second target does not exist yet, and encode has to create it there.
		fs::create_symlink("real/out.bin", file("link.bin"));
		fs::create_symlink("real/new.bin", file("dangling.bin"));
		for (const auto* link : { "link.bin", "dangling.bin" }) {
			const auto result = encode_to(file(link));
			EXPECT_EQ(result.code, 0) << link << result.err;
			// The link must still be a link: putting the new file in the place of the name given
			// would turn it into a plain file and leave the target as it was. Reading through the
			// link then shows the new content.
			EXPECT_TRUE(fs::is_symlink(file(link))) << link;
			EXPECT_TRUE(is_encoded(file(link))) << link;
		}
		EXPECT_EQ(files(), (std::vector<std::string>{ "dangling.bin", "link.bin", "pairs.csv", "real" }));

		// Only a whole new file can replace the output at once: a hard link's other name keeps
		// the old content, as encode's help says.
		write(file("out.bin"), previous);
		// Two names for one file. Encode puts a new file under out.bin, so hard.bin goes on naming
		// the old one.
		fs::create_hard_link(file("out.bin"), file("hard.bin"));
		ASSERT_EQ(encode_to(file("out.bin")).code, 0);
		EXPECT_TRUE(is_encoded(file("out.bin")));
		EXPECT_EQ(read(file("hard.bin")), previous);

		// Changing a file's owner needs root, so other users skip this part. The ID has to differ
		// from root's 0: a new file written by root would belong to 0 unless encode carries the
		// owner and the group over.
		if (geteuid() == 0) {
			constexpr uid_t other = 4321;
			ASSERT_EQ(chown(file("out.bin").c_str(), other, other), 0);
			ASSERT_EQ(encode_to(file("out.bin")).code, 0);
			struct stat status
			{};
			ASSERT_EQ(stat(file("out.bin").c_str(), &status), 0);
			EXPECT_EQ(status.st_uid, other);
			EXPECT_EQ(status.st_gid, other);
		}

		write(file("out.bin"), previous);
		// The content is written first, while the file may still be written. The expected refusal
		// has no exception for root, whom permissions alone would not stop, so encode has to look
		// at the mode itself.
		fs::permissions(file("out.bin"), fs::perms::owner_read | fs::perms::group_read);
		const auto read_only = encode_to(file("out.bin"));
		EXPECT_EQ(read_only.code, 1);
		EXPECT_EQ(read_only.err, "versionlib: " + file("out.bin") + ": is read-only; encode replaces only a file that may be written: Permission denied\n");
		EXPECT_EQ(read(file("out.bin")), previous);
		// The refused run leaves its files as they were, and hard.bin is still there from the part
		// on hard links.
		EXPECT_EQ(files(), (std::vector<std::string>{ "dangling.bin", "hard.bin", "link.bin", "out.bin", "pairs.csv", "real" }));
	}

	TEST_F(Versionlib, AnInterruptedEncodeRemovesItsTemporaryFileAndEndsByTheSignal)
	{
		constexpr std::string_view previous = "the previous output";
		write(file("pairs.csv"), "10,0x100\n");
		for (const auto signal : { SIGINT, SIGTERM, SIGHUP }) {
			write(file("out.bin"), previous);
			// The child stops where its temporary file is complete but has not yet taken the
			// output's place, and creates the marker stalled. The signal is sent at that point, so
			// there is a temporary file to clean up.
			const auto result = run({ "encode", file("pairs.csv"), file("out.bin"), "--version", "1.2.3.4" }, { .interruption = test::Interruption{ signal, file("stalled") } });
			// Removed before the folder is listed, and so that the next round starts without a
			// marker and cannot signal before its own child has stalled.
			fs::remove(file("stalled"));
			// The child has to die by the signal itself, which a shell or a script can see; an
			// ordinary exit would leave 0 here.
			EXPECT_EQ(result.signal, signal) << result.err;
			EXPECT_EQ(read(file("out.bin")), previous) << signal;
			EXPECT_EQ(files(), (std::vector<std::string>{ "out.bin", "pairs.csv" })) << signal;
		}
	}

	// Under nohup, or as a background job that ignores Ctrl+C, the signal reaches encode
	// while it writes; ignored from the start, it stays ignored and the write completes.
	TEST_F(Versionlib, ASignalIgnoredAtTheStartLeavesEncodeToComplete)
	{
		constexpr std::string_view previous = "the previous output";
		write(file("pairs.csv"), "10,0x100\n");
		// The same command without an interruption gives the bytes that the signalled runs must
		// end up with.
		ASSERT_EQ(run({ "encode", file("pairs.csv"), file("expected.bin"), "--version", "1.2.3.4" }).code, 0);
		for (const auto signal : { SIGINT, SIGTERM, SIGHUP }) {
			write(file("out.bin"), previous);
			// The last member makes the child start with the signal ignored. A program that
			// installed its handler regardless would be ended here.
			const auto result = run({ "encode", file("pairs.csv"), file("out.bin"), "--version", "1.2.3.4" }, { .interruption = test::Interruption{ signal, file("stalled"), true } });
			fs::remove(file("stalled"));
			EXPECT_EQ(result.signal, 0) << signal;
			EXPECT_EQ(result.code, 0) << signal << result.err;
			// Comparing with the uninterrupted result shows that the write was completed and did
			// not merely leave the old output in place.
			EXPECT_EQ(read(file("out.bin")), read(file("expected.bin"))) << signal;
			EXPECT_EQ(files(), (std::vector<std::string>{ "expected.bin", "out.bin", "pairs.csv" })) << signal;
		}
	}

	TEST_F(Versionlib, EncodeRefusesAnOutputThatIsItsInputUnderAnySpelling)
	{
		const auto input = file("pairs.csv");
		const auto content = std::string{ "10,0x100\n" };
		write(input, content);
		// The folder has to exist, or the spelling through sub and back would not resolve to the
		// input.
		fs::create_directory(file("sub"));
		fs::create_symlink(input, file("link.csv"));
		fs::create_hard_link(input, file("hard.csv"));
		const auto scratch = fs::path{ input }.parent_path();

		// Five names for one file. The first three can be matched by tidying the path, the
		// symbolic link by following it, but the hard link has a path of its own, so the files
		// themselves have to be compared.
		const std::string spellings[] = {
			input,
			(scratch / "sub" / ".." / "pairs.csv").string(),
			(scratch / "." / "pairs.csv").string(),
			file("link.csv"),
			file("hard.csv"),
		};
		for (const auto& output : spellings) {
			const auto result = run({ "encode", input, output, "--version", "1.2.3.4" });
			// Exit code 2, as the command line is at fault and not the file. The content is read
			// again after each run, because opening the output for writing would have emptied the
			// input.
			EXPECT_EQ(result.code, 2) << output;
			EXPECT_EQ(result.err, "versionlib: " + output + " is the input file itself; encode writes a new file\nTry 'versionlib encode --help'.\n");
			EXPECT_EQ(read(input), content) << output;
		}
		// The other way round: here the input is the link and the output is the real file.
		EXPECT_EQ(run({ "encode", file("link.csv"), input, "--version", "1.2.3.4" }).code, 2) << "the input through a link";
	}

	TEST_F(Versionlib, AFailedWriteToStandardOutputIsAnError)
	{
		write(file("many.csv"), many_pairs(3000));
		ASSERT_EQ(run({ "encode", file("many.csv"), file("many.bin"), "--version", "1.2.3.4" }).code, 0);

		// Writing to /dev/full fails as on a full disk. The dump is long enough to fail while it
		// is being written; info prints so little that a buffered stream may not notice before it
		// is flushed at the end. In the third case part of the dump is written before the limit of
		// 4096 bytes stops it.
		const std::pair<std::vector<std::string>, test::Launch> failures[] = {
			{ { "dump", file("many.bin") }, { .out_to = "/dev/full" } },
			{ { "info", worked }, { .out_to = "/dev/full" } },
			{ { "dump", file("many.bin") }, { .out_to = file("cut.csv"), .file_size_limit = 4096 } },
		};
		for (const auto& [args, launch] : failures) {
			const auto result = run(args, launch);
			// All three cases set out_to, so it may be read here without a check; a case added
			// without it would have nothing to name.
			EXPECT_EQ(result.code, 1) << args[0] << " to " << *launch.out_to;
			EXPECT_EQ(result.err, "versionlib: standard output: write error\n");
		}
	}

	TEST_F(Versionlib, LookupAndOffsetShowEveryEntryOfARepeatedKey)
	{
		const auto duplicates = (corpus / "duplicate_ids.bin").string();
		// The dump is not checked itself. It is printed if the count below fails, to show what the
		// file holds.
		const auto dumped = run({ "dump", duplicates });
		const auto result = run({ "lookup", duplicates, "9" });
		// A repeated ID is still found, so the exit code is 0; the error stream carries a note and
		// not a failure.
		EXPECT_EQ(result.code, 0);
		EXPECT_EQ(result.err, "versionlib: " + duplicates + ": 3 entries have the ID 9\n");
		EXPECT_EQ(std::ranges::count(result.out, '\n'), 3) << dumped.out;
	}

	TEST_F(Versionlib, HelpGoesToStandardOutputForTheProgramAndEachCommand)
	{
		const auto program = run({ "--help" });
		EXPECT_EQ(program.code, 0);
		EXPECT_NE(program.out.find("\nExit codes: 0 success"), std::string::npos) << program.out;
		// A new command belongs in this list: its line in the program's help and its own help text
		// are checked from here.
		for (const auto command : { "info", "dump", "lookup", "offset", "where", "verify", "encode", "diff", "plugin" }) {
			EXPECT_NE(program.out.find(std::string{ "\n  " } + command + " "), std::string::npos) << command;
			// Three ways to the same text. In the last one a stray operand comes before -h, and
			// the help must win over any complaint about the operands.
			for (const auto& args : { std::vector<std::string>{ command, "--help" }, std::vector<std::string>{ "help", command }, std::vector<std::string>{ command, "more", "-h" } }) {
				const auto help = run(args);
				EXPECT_EQ(help.code, 0) << command;
				EXPECT_NE(help.out.find(std::string{ "\nUsage: versionlib " } + command + " [OPTIONS] "), std::string::npos) << help.out;
				EXPECT_EQ(help.out.find("UNEXPECTED"), std::string::npos) << help.out;
				EXPECT_EQ(help.err, "");
			}
		}
	}

	TEST_F(Versionlib, VersionIsTheProjectsVersion)
	{
		const auto version = run({ "--version" });
		// VERSIONLIB_VERSION has to be a string literal from the build, as it is joined to its
		// neighbours when compiled.
		EXPECT_EQ(version.out, "versionlib " VERSIONLIB_VERSION "\n");
		EXPECT_EQ(version.code, 0);
	}

	struct Findings
	{
		// Labels a failed case. In the test of format 2 it is also the name of the file to verify.
		std::string              name;
		int                      code;
		std::vector<std::string> lines;  // after the file's path and ": "
	};

	// Puts the file's path before each line, as verify does, so that the cases can leave it out.
	std::string report(const std::string& a_path, const std::vector<std::string>& a_lines)
	{
		std::string text;
		for (const auto& line : a_lines) {
			text += a_path + ": " + line + "\n";
		}
		return text;
	}

	TEST_F(Versionlib, VerifyReportsTheProblemsOfFormat5WithTheirSlots)
	{
		// Slot 0 holds a value though it should be 0, and slots 1 and 2 hold the same offset: two
		// separate errors in one file, at bytes 96 and 96 + 2 * 4 = 104.
		const std::vector<std::uint32_t>    repeated{ 0x10, 0x1000, 0x1000, 0x2000 };
		// Positions follow from the 96-byte header: four slots end at byte 112, three at 108, and
		// the count itself stands in the header's last four bytes, from 92. Bytes left over are a
		// warning, so the exit code stays 0. A header that is refused ends the check: nothing
		// after it is read, and the summary falls back to counting entries.
		const std::pair<SlotFile, Findings> cases[] = {
			{ { repeated }, { "slot 0 and a repeated offset", 1,
								{ "slot 0, byte 96: error: slot 0 holds 0x10 where every known file holds 0; are the IDs shifted by one?",
									"slot 2, byte 104: error: offset 0x1000 again, first in slot 1 (byte 100); the reverse lookup finds either",
									"2 errors, 0 warnings, 4 slots read" } } },
			{ { .slots = { 0, 1, 2, 3 }, .slot_count = 6 }, { "cut", 1, { "byte 112: error: the file ends after 4 of its 6 slots", "1 error, 0 warnings, 4 slots read" } } },
			{ { .slots = { 0, 1, 2, 3 }, .slot_count = 3 }, { "bytes after", 0, { "byte 108: warning: 4 bytes after the last slot are never read", "0 errors, 1 warning, 3 slots read" } } },
			{ { {} }, { "empty", 1, { "byte 92: error: no slots: the plug-in cannot share an empty table", "1 error, 0 warnings, 0 slots read" } } },
			{ { .slots = { 0, 1 }, .pointer_width = 4 }, { "pointer width", 1,
															 { "header: error: Unsupported address library: the field at 0x54, the width of a pointer, is 4 where 8 is the only value known", "1 error, 0 warnings, 0 entries decoded" } } },
			{ { .slots = { 0, 1 }, .reserved = 1 }, { "reserved", 1,
														{ "header: error: Unsupported address library: the field at 0x58 is 1 where 0 is the only value known", "1 error, 0 warnings, 0 entries decoded" } } },
			{ { { 0, 1 }, std::string(64, 'A') }, { "label", 1,
													  { "header: error: Unsupported address library: its label, the 64 bytes at 0x14, holds no zero byte: \"" + std::string(64, 'A') + "\"", "1 error, 0 warnings, 0 entries decoded" } } },
		};
		for (const auto& [slots, findings] : cases) {
			// All cases share one file name; each write replaces the one before, and name tells
			// the failures apart.
			write(file("slots.bin"), slots.bytes());
			const auto result = run({ "verify", file("slots.bin") });
			EXPECT_EQ(result.out, report(file("slots.bin"), findings.lines)) << findings.name;
			EXPECT_EQ(result.code, findings.code) << findings.name;
		}

		const auto exe = file("game.exe");
		// The image ends at 0x1040, so 0x1000 and 0x1030 lie inside and 0x1070 does not. The
		// version differs in its last number alone. Both errors are reported, which shows that the
		// wrong version does not end the check.
		write(exe, test::build_pe({ .size_of_image = 0x1040, .product_version = u"1.15.216.1" }));
		write(file("slots.bin"), small_slots.bytes());
		const auto checked = run({ "verify", file("slots.bin"), "--exe", exe });
		EXPECT_EQ(checked.out, report(file("slots.bin"),
								   { "byte 4: error: version 1.15.216.0, but " + exe + " is 1.15.216.1",
									   "slot 4, byte 112: error: offset 0x1070 lies outside the image of " + exe + " (0x1040 bytes)",
									   "2 errors, 0 warnings, 5 slots read" }));
		// The image now ends at 0x1074, just above the largest offset 0x1070, and the version
		// agrees. The success line then says what was compared with the executable.
		write(exe, test::build_pe({ .size_of_image = 0x1074, .product_version = u"1.15.216.0" }));
		EXPECT_EQ(run({ "verify", file("slots.bin"), "--exe", exe }).out, file("slots.bin") + ": ok, 3 IDs in 5 slots, version 1.15.216.0 as " + exe + ", every offset inside its image\n");
	}

	TEST_F(Versionlib, VerifyReportsEveryProblemWithItsEntryAndBytePosition)
	{
		// ID 9 three times (type 0x16: a two-byte ID, the next offset), a scaled entry under
		// unit 0 between them, then bytes past the last entry.
		auto several = test::Bytes::header(4, 0).u8({ 0x16, 0x09, 0x00, 0x16, 0x09, 0x00 });
		// The entries start at bytes 35, 38, 41 and 42, since the scaled one is a single byte, and
		// end at 45. The last two bytes belong to no entry, as the header counts four.
		several.u8({ 0x91, 0x16, 0x09, 0x00, 0xEE, 0xEE });
		write(file("several.bin"), several.data);

		// Errors give exit code 1, warnings alone 0. An entry that cannot be decoded ends the
		// reading, because the place of the next one is not known, but a repeated ID or the unit
		// of 0 does not. For the version words the low 16 bits count: 0x10002 is 2, 0xFFFF0001 is
		// 1 and 0x10000 is 0.
		const Findings cases[] = {
			{ "several.bin", 1,
				{ "entry 1, byte 38: error: ID 9 again, first at entry 0 (byte 35); a lookup finds either",
					"entry 2, byte 41: error: a scaled offset with an offset unit of 0; offsets from here on are unknown",
					"entry 3, byte 42: error: ID 9 again, first at entry 0 (byte 35); a lookup finds either",
					"byte 45: warning: 2 bytes after the last entry are never read",
					"3 errors, 1 warning, 4 entries decoded" } },
			{ "bit_3.bin", 1, { "entry 2, byte 37: error: type 0x08 has bit 3 set: unhandled type; the entries after it cannot be decoded", "1 error, 0 warnings, 2 entries decoded" } },
			{ "cut_in_entry.bin", 1, { "entry 2, byte 50: error: the file ends inside this entry", "1 error, 0 warnings, 2 entries decoded" } },
			{ "huge_count.bin", 1, { "byte 55: error: the file ends after 20 of its 4294967295 entries", "1 error, 0 warnings, 20 entries decoded" } },
			{ "format_3.bin", 1, { "byte 0: error: format 3; only formats 2 and 5 are read", "1 error, 0 warnings, 0 entries decoded" } },
			{ "empty.bin", 1, { "byte 31: error: no entries: the plug-in cannot share an empty table", "1 error, 0 warnings, 0 entries decoded" } },
			{ "long_label.bin", 0, { "byte 20: warning: a label of 25 bytes; the plug-in keeps the first 19", "0 errors, 1 warning, 1 entry decoded" } },
			{ "version_words.bin", 0,
				{ "byte 4: warning: version word 0x10002: only its low 16 bits count (2)",
					"byte 8: warning: version word 0xFFFF0001: only its low 16 bits count (1)",
					"byte 16: warning: version word 0x10000: only its low 16 bits count (0)",
					"0 errors, 3 warnings, 1 entry decoded" } },
		};
		for (const auto& findings : cases) {
			// One file is built above; the others come from the fuzzer's corpus, where the case's
			// name is the file's name.
			const auto  path = findings.name == "several.bin" ? file("several.bin") : (corpus / findings.name).string();
			std::string expected;
			for (const auto& line : findings.lines) {
				expected += path + ": " + line + "\n";
			}
			const auto result = run({ "verify", path });
			EXPECT_EQ(result.out, expected) << findings.name;
			EXPECT_EQ(result.code, findings.code) << findings.name;
		}
	}

	TEST_F(Versionlib, VerifyWithTheExecutableChecksItsVersionAndImage)
	{
		const auto exe = file("game.exe");
		// Builds the executable anew under the same path and verifies the worked example against
		// it. The default options describe one that fits, so a case states just what it changes.
		const auto exe_at = [&](const test::PeOptions& a_options) {
			write(exe, test::build_pe(a_options));
			return run({ "verify", worked, "--exe", exe });
		};

		EXPECT_EQ(exe_at({}).out, worked + ": ok, 4 entries, version 1.2.3.4 as " + exe + ", every offset inside its image\n");
		EXPECT_EQ(exe_at({ .magic = 0x10B, .string_table = u"040904b0" }).code, 0) << "PE32, and the table's name in lower case";

		// The image ends between ID 14 at 0x130 and ID 16 at 0x138, so one entry is outside. It is
		// entry 2, counted in the file's order and not by ID.
		const auto outside = exe_at({ .size_of_image = 0x134 });
		EXPECT_EQ(outside.out,
			worked + ": entry 2, byte 50: error: offset 0x138 lies outside the image of " + exe + " (0x134 bytes)\n" +
				worked + ": 1 error, 0 warnings, 4 entries decoded\n");
		EXPECT_EQ(outside.code, 1);

		const auto mismatch = exe_at({ .product_version = u"1.2.3.5" });
		EXPECT_EQ(mismatch.out, worked + ": byte 4: error: version 1.2.3.4, but " + exe + " is 1.2.3.5\n" + worked + ": 1 error, 0 warnings, 4 entries decoded\n");

		EXPECT_NE(exe_at({ .product_version = u"1.2" }).out.find(" is 1.2.0.0\n"), std::string::npos) << "missing parts are 0, as the plug-in reads them";

		// An executable whose version cannot be had: no such string, a string table under another
		// name than the one read, and text that is no version. In each case the run fails as a
		// whole, and the library gets no verdict on standard output.
		const std::pair<test::PeOptions, std::string> broken[] = {
			{ { .product_version = std::nullopt }, ": no ProductVersion in its version resource\n" },
			{ { .string_table = u"040704B0" }, ": no ProductVersion in its version resource\n" },
			{ { .product_version = u"one.two" }, ": its ProductVersion \"one.two\" is not a version\n" },
		};
		for (const auto& [options, message] : broken) {
			const auto result = exe_at(options);
			EXPECT_EQ(result.err, "versionlib: " + exe + message);
			EXPECT_EQ(result.code, 1) << message;
			EXPECT_EQ(result.out, "");
		}
	}

	// The commands that read each seed corpus of the fuzzer.
	std::vector<std::vector<std::string>> commands_reading(const fs::path& a_corpus, const std::string& a_path, const std::string& a_output)
	{
		// Chosen by the folder's name. Executables are read by plugin and by verify as the value
		// of --exe, where the library beside them is the worked example.
		if (a_corpus.filename() == "corpus-pe") {
			return { { "plugin", a_path }, { "verify", worked, "--exe", a_path } };
		}
		if (a_corpus.filename() == "corpus-csv") {
			// The same table goes to both formats, as format 5 has limits of its own on IDs and
			// offsets.
			return { { "encode", a_path, a_output, "--version", "1.2.3.4" }, { "encode", a_path, a_output, "--version", "1.2.3.4", "--format", "5" } };
		}
		if (a_corpus.filename() == "corpus-dump-header") {
			// The first command has no options, so the header line must supply the version. The
			// second gives some, which take the place of what the line says.
			return { { "encode", a_path, a_output }, { "encode", a_path, a_output, "--version", "1.2.3.4", "--format", "5" } };
		}
		if (a_corpus.filename() == "corpus-where") {
			return { { "where", worked }, { "where", worked, "--json" } };  // the seed on standard input
		}
		// What is left is the corpus of library files. The file is compared with the worked
		// example and with itself; the latter reads it twice and has no differences to find if it
		// can be read.
		return {
			{ "info", a_path },
			{ "dump", a_path, "--sort", "offset" },
			{ "lookup", a_path, "0", "9" },
			{ "offset", a_path, "0x100" },
			{ "verify", a_path },
			{ "diff", worked, a_path },
			{ "diff", a_path, a_path },
		};
	}

	TEST_F(Versionlib, FuzzCorporaReplayThroughEveryCommandWithoutACrash)
	{
		// The other corpora lie beside the one that the build names. A new folder has to be added
		// to the list below, and to commands_reading if library commands do not suit it.
		const auto fuzz = corpus.parent_path();
		for (const auto& seeds : { corpus, fuzz / "corpus-pe", fuzz / "corpus-csv", fuzz / "corpus-dump-header", fuzz / "corpus-where" }) {
			for (const auto& entry : fs::directory_iterator(seeds)) {
				const auto path = entry.path().string();
				// Addresses are read from standard input and the other seeds by their path, so the
				// other commands get an empty input.
				const auto input = seeds.filename() == "corpus-where" ? read(path) : std::string{};
				for (const auto& args : commands_reading(seeds, path, file("out.bin"))) {
					const auto result = run(args, { .input = input });
					// The exit code that means trouble: 2 for diff, whose 1 reports a difference,
					// and 1 for the rest. A child ended by a signal has the code -1 and so fails
					// the check below.
					const auto trouble = args[0] == "diff" ? 2 : 1;
					EXPECT_TRUE(result.code == 0 || result.code == 1 || result.code == trouble) << args[0] << ' ' << path << " ended with " << result.code << '\n'
																								<< result.err;
					EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
					EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
					// Trouble has to come with a message of the program's own. Verify is left out
					// because it reports a bad file on standard output, with exit code 1 and
					// possibly an empty error stream.
					if (result.code == trouble && args[0] != "verify") {
						EXPECT_TRUE(result.err.starts_with("versionlib: ")) << args[0] << ' ' << path;
					}
				}
			}
		}
	}
}
