// verify and diff on files built to cost as much as they can: every kind of problem stays
// within --max-errors lines, and memory within the multiple of the files' size that the
// help states, whatever the options say.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "AddressLibBytes.h"
#include "PeFixture.h"
#include "Program.h"

namespace
{
	namespace fs = std::filesystem;

	// What a command may take of memory for each byte of its files: in all, and under the
	// address sanitizer, which limits each allocation, in its largest table (verify: the IDs
	// sorted, 8 bytes an entry; diff: a file's pairs, 16 bytes an entry). An entry takes one
	// byte at the least.
	struct Bound
	{
		std::uint64_t whole;
		std::uint64_t largest;
	};

	constexpr Bound verify_bound{ 20, 8 };
	constexpr Bound diff_bound{ 18, 16 };

	// A process of versionlib needs some megabytes of address space of its own.
	constexpr std::uint64_t own_mib = 32;
	constexpr std::uint64_t mebibyte = 1024 * 1024;

	// Far more entries than any allocation of a process of its own needs bytes, few enough
	// for a build with the sanitizers.
	constexpr std::uint32_t hostile_count = 1'000'000;

	// Entries of format 2, by their type byte: the ID's mode in bits 0-2, the offset's in
	// bits 4-6, bit 7 scaled.
	constexpr std::uint8_t next_pair = 0x11;        // ID + 1, offset + 1
	constexpr std::uint8_t next_id_plus_8 = 0x21;   // ID + 1, offset + a byte
	constexpr std::uint8_t same_id = 0x12;          // ID + a byte of 0, offset + 1
	constexpr std::uint8_t back_8 = 0x13;           // ID - a byte, offset + 1
	constexpr std::uint8_t absolute_16_32 = 0x76;   // a 16-bit ID, a 32-bit offset
	constexpr std::uint8_t scaled_next_pair = 0x91;  // as next_pair, the offset in units

	void write(const fs::path& a_path, std::span<const std::byte> a_bytes)
	{
		std::ofstream file(a_path, std::ios_base::binary);
		file.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size()));
	}

	// A format-2 file that names where each entry starts.
	struct EntryFile
	{
		test::Bytes                bytes;
		std::vector<std::uint64_t> positions;

		void absolute(std::uint16_t a_id, std::uint32_t a_offset)
		{
			positions.push_back(bytes.data.size());
			bytes.u8({ absolute_16_32 }).le(a_id, 2).u32(a_offset);
		}

		void next(std::uint8_t a_type, std::initializer_list<std::uint8_t> a_operands = {})
		{
			positions.push_back(bytes.data.size());
			bytes.u8({ a_type }).u8(a_operands);
		}
	};

	// IDs 1 to 150 in entries of 7, 1 and 2 bytes, then 130, 70 and 3 again, their offsets
	// far above the rest.
	EntryFile repeated_ids()
	{
		constexpr std::uint32_t first_ids = 150;
		EntryFile               file{ test::Bytes::header(first_ids + 3), {} };
		file.absolute(1, 0x1000);
		for (std::uint32_t id = 2; id <= first_ids; ++id) {
			id % 2 == 0 ? file.next(next_pair) : file.next(next_id_plus_8, { 0x10 });
		}
		for (const std::uint16_t id : { std::uint16_t{ 130 }, std::uint16_t{ 70 }, std::uint16_t{ 3 } }) {
			file.absolute(id, 0x100000);
		}
		return file;
	}

	// a_count entries of one byte each; a_last_back makes the last of them go back to an
	// ID that an entry before it has, so that the IDs no longer ascend.
	std::vector<std::byte> one_byte_entries(std::uint32_t a_count, std::uint8_t a_type, std::uint32_t a_unit = 8, bool a_last_back = false)
	{
		auto file = test::Bytes::header(a_count, a_unit);
		file.data.resize(file.data.size() + a_count - (a_last_back ? 1 : 0), std::byte{ a_type });
		if (a_last_back) {
			file.u8({ back_8, 0x05 });
		}
		return file.data;
	}

	// a_count entries of ID 0, two bytes each.
	std::vector<std::byte> same_ids(std::uint32_t a_count)
	{
		auto file = test::Bytes::header(a_count);
		for (std::uint32_t i = 0; i < a_count; ++i) {
			file.u8({ same_id, 0x00 });
		}
		return file.data;
	}

	std::uint64_t limit_mib(const Bound& a_bound, std::uint64_t a_bytes)
	{
		if (test::allocation_failure_throws) {
			return a_bound.whole * a_bytes / mebibyte + own_mib;
		}
		return a_bound.largest * a_bytes / mebibyte + 1;
	}

	class Bounds : public ::testing::Test
	{
	protected:
		test::Run run(const std::vector<std::string>& a_args, const test::Launch& a_launch = {}) { return test::run_versionlib(a_args, _scratch.path(), a_launch); }

		[[nodiscard]] std::string file(std::string_view a_name) const { return (_scratch.path() / a_name).string(); }

		[[nodiscard]] std::string written(std::string_view a_name, std::span<const std::byte> a_bytes) const
		{
			const auto path = file(a_name);
			write(path, a_bytes);
			return path;
		}

	private:
		test::ScratchFolder _scratch;
	};

	// Of the repeats, those of the smallest keys are shown, in the order of their bytes;
	// each names the byte where its key was first, far into the file too.
	TEST_F(Bounds, RepeatedIdsAreShownInByteOrderWithWhereEachWasFirst)
	{
		const auto ids = repeated_ids();
		const auto path = written("ids.bin", ids.bytes.data);
		const auto exe = written("game.exe", test::build_pe({}));
		const auto line = [&](std::size_t a_entry, std::uint16_t a_id) {
			return fmt::format("{}: entry {}, byte {}: error: ID {} again, first at entry {} (byte {}); a lookup finds either\n", path, a_entry, ids.positions[a_entry], a_id, a_id - 1,
				ids.positions[a_id - 1u]);
		};
		const auto outside = [&](std::size_t a_entry) {
			return fmt::format("{}: entry {}, byte {}: error: offset 0x100000 lies outside the image of {} (0x2000 bytes)\n", path, a_entry, ids.positions[a_entry], exe);
		};

		const auto all = run({ "verify", path });
		EXPECT_EQ(all.out, line(150, 130) + line(151, 70) + line(152, 3) + path + ": 3 errors, 0 warnings, 153 entries decoded\n");
		EXPECT_EQ(all.code, 1);
		EXPECT_EQ(run({ "verify", path, "--max-errors", "2" }).out,
			line(151, 70) + line(152, 3) + path + ": error: ... and 1 more of this kind (ID again)\n" + path + ": 3 errors, 0 warnings, 153 entries decoded\n");
		EXPECT_EQ(run({ "verify", path, "--exe", exe, "--max-errors", "2" }).out,
			outside(150) + line(151, 70) + outside(151) + line(152, 3) + path + ": error: ... and 1 more of this kind (ID again)\n" + path + ": error: ... and 1 more of this kind (offset outside the image)\n" +
				path + ": 6 errors, 0 warnings, 153 entries decoded\n");
	}

	struct Repeating
	{
		std::string              kind;
		std::string              name;
		std::vector<std::byte>   bytes;
		std::vector<std::string> options;
		std::size_t              count;
	};

	// A kind met exactly --max-errors times is shown whole; once more, and one is left out.
	TEST_F(Bounds, AKindShownExactlyMaxErrorsTimesLeavesNoneOut)
	{
		const auto exe = written("game.exe", test::build_pe({ .size_of_image = 0x1040, .product_version = u"1.15.216.0" }));
		auto       same_slots = test::format_5_header(4);
		same_slots.u32(0).u32(0x10).u32(0x10).u32(0x10);
		auto outside_slots = test::format_5_header(4);
		outside_slots.u32(0).u32(0x2000).u32(0x10).u32(0x3000);
		const Repeating kinds[] = {
			{ "ID again", "ids.bin", repeated_ids().bytes.data, {}, 3 },
			{ "offset again", "slots.bin", same_slots.data, {}, 2 },
			{ "offset outside the image", "outside.bin", outside_slots.data, { "--exe", exe }, 2 },
		};
		for (const auto& kind : kinds) {
			std::vector<std::string> args{ "verify", written(kind.name, kind.bytes) };
			args.insert(args.end(), kind.options.begin(), kind.options.end());
			args.insert(args.end(), { "--max-errors", std::to_string(kind.count) });
			const auto whole = run(args);
			EXPECT_EQ(whole.out.find("... and"), std::string::npos) << whole.out;
			EXPECT_NE(whole.out.find(fmt::format(": {} errors,", kind.count)), std::string::npos) << whole.out;
			args.push_back("--json");
			EXPECT_EQ(nlohmann::json::parse(run(args).out).at(0).at("omitted"), nlohmann::json::array()) << kind.kind;

			args.pop_back();
			args.back() = std::to_string(kind.count - 1);
			const auto one_less = run(args);
			EXPECT_NE(one_less.out.find(fmt::format(": error: ... and 1 more of this kind ({})\n", kind.kind)), std::string::npos) << one_less.out;
			EXPECT_EQ(std::ranges::count(one_less.out, '\n'), static_cast<std::ptrdiff_t>(kind.count + 1)) << one_less.out;
		}
	}

	// After a scaled offset under unit 0 no offset is known: one line says so for all the
	// scaled entries, whatever --max-errors says, and counts as one error.
	TEST_F(Bounds, AScaledOffsetUnderUnit0IsReportedOnceWithTheEntriesItCovers)
	{
		EntryFile scaled{ test::Bytes::header(6, 0), {} };
		scaled.absolute(1, 0x1000);
		scaled.next(next_pair);
		for (int i = 0; i < 4; ++i) {
			scaled.next(scaled_next_pair);
		}
		const auto path = written("scaled.bin", scaled.bytes.data);
		const auto expected = fmt::format(
			"{}: entry 2, byte {}: error: a scaled offset with an offset unit of 0; offsets from here on are unknown (the first of 4 scaled entries)\n"
			"{}: 1 error, 0 warnings, 6 entries decoded\n",
			path, scaled.positions[2], path);
		for (const auto* bound : { "0", "1", "10" }) {
			const auto result = run({ "verify", path, "--max-errors", bound });
			EXPECT_EQ(result.out, expected) << bound;
			EXPECT_EQ(result.code, 1);
		}
	}

	// The document is written a part at a time; it reads as one and is laid out as every
	// other --json document, and a file that cannot be read leaves it whole.
	TEST_F(Bounds, VerifyJsonIsOneDocumentWhateverItHolds)
	{
		const auto ids = written("ids.bin", repeated_ids().bytes.data);
		const auto ok = written("ok.bin", one_byte_entries(3, next_pair));
		const auto result = run({ "verify", ids, file("missing.bin"), ok, "--json", "--max-errors", "1" });
		EXPECT_EQ(result.code, 1);
		const auto document = nlohmann::ordered_json::parse(result.out);
		EXPECT_EQ(result.out, document.dump(2) + "\n");
		ASSERT_EQ(document.size(), 2u);
		EXPECT_EQ(document[0]["problems"].size(), 1u);
		EXPECT_EQ(document[0]["problems"][0]["entry"], 152);
		EXPECT_EQ(document[0]["omitted"], (nlohmann::ordered_json{ { { "level", "error" }, { "kind", "ID again" }, { "count", 2 } } }));
		EXPECT_EQ(document[1]["problems"], nlohmann::ordered_json::array());
		EXPECT_EQ(document[1]["ok"], true);
		EXPECT_EQ(run({ "verify", file("missing.bin"), "--json" }).out, "[]\n");
	}

	struct Hostile
	{
		std::string              name;
		std::vector<std::byte>   bytes;
		std::vector<std::string> args;  // after the file
		int                      code;
		std::size_t              lines;
		std::string              last;  // the end of the output
	};

	// Files whose every byte is an entry, and every entry a problem: each is verified
	// within the stated multiple of its size, in a few lines.
	TEST_F(Bounds, VerifyNeedsAtMostTheStatedMultipleOfAFilesSize)
	{
		const auto help = run({ "verify", "--help" }).out;
		EXPECT_NE(help.find(fmt::format("verify needs at most {} times a file's size", verify_bound.whole)), std::string::npos) << help;

		const Hostile cases[] = {
			{ "ascending.bin", one_byte_entries(hostile_count, next_pair), {}, 0, 1, ": ok, 1000000 entries\n" },
			{ "back.bin", one_byte_entries(hostile_count, next_pair, 8, true), { "--max-errors", "4294967295" }, 1, 2, ": 1 error, 0 warnings, 1000000 entries decoded\n" },
			{ "unit_0.bin", one_byte_entries(hostile_count, scaled_next_pair, 0), { "--max-errors", "4294967295" }, 1, 2, ": 1 error, 0 warnings, 1000000 entries decoded\n" },
			{ "same.bin", same_ids(hostile_count / 2), { "--max-errors", "5" }, 1, 7, ": 499999 errors, 0 warnings, 500000 entries decoded\n" },
		};
		for (const auto& hostile : cases) {
			auto args = hostile.args;
			args.insert(args.begin(), { "verify", written(hostile.name, hostile.bytes) });
			const auto result = run(args, { .memory_limit_mib = limit_mib(verify_bound, hostile.bytes.size()) });
			EXPECT_EQ(result.code, hostile.code) << hostile.name << result.err;
			EXPECT_EQ(std::ranges::count(result.out, '\n'), static_cast<std::ptrdiff_t>(hostile.lines)) << result.out.substr(0, 2000);
			EXPECT_TRUE(result.out.ends_with(hostile.last)) << hostile.name << ": " << result.out.substr(0, 2000);
		}
	}

	// Every repeat of an ID kept: the document goes out as it is made, 6 lines for each,
	// and is never held whole.
	TEST_F(Bounds, VerifyJsonOfEveryProblemNeedsNoMoreMemory)
	{
		constexpr std::uint32_t repeats = 30'000;
		const auto              bytes = same_ids(repeats + 1);
		const auto              out = file("many.json");
		const auto              all = run({ "verify", written("many.bin", bytes), "--max-errors", "4294967295", "--json" }, { .out_to = out, .memory_limit_mib = limit_mib(verify_bound, bytes.size()) });
		EXPECT_EQ(all.code, 1) << all.err;
		std::ifstream document(out, std::ios_base::binary);
		std::string   text{ std::istreambuf_iterator<char>(document), {} };
		EXPECT_EQ(std::ranges::count(text, '\n'), 14 + 6 * std::ptrdiff_t{ repeats });
		EXPECT_TRUE(text.ends_with("\"text\": \"ID 0 again, first at entry 0 (byte 35); a lookup finds either\"\n      }\n    ],\n    \"omitted\": []\n  }\n]\n")) << text.substr(text.size() - 300);
	}

	// diff --ids exits 0 only when every ID asked about is the same in both files, whichever
	// comes last; an ID asked again is answered again.
	TEST_F(Bounds, DiffIdsExitsByEveryIdAskedAbout)
	{
		const auto worked = (fs::path{ MQ_FUZZ_CORPUS } / "worked_example.bin").string();
		const auto csv = file("new.csv");
		std::ofstream(csv) << "10,0x100\n14,0x134\n17,0x200\n16,0x138\n";
		ASSERT_EQ(run({ "encode", csv, file("new.bin"), "--version", "1.2.3.5" }).code, 0);
		const std::pair<std::vector<std::string>, int> cases[] = {
			{ { "14", "10" }, 1 },
			{ { "10", "14" }, 1 },
			{ { "11", "16" }, 1 },
			{ { "99", "10" }, 1 },
			{ { "10", "16", "10" }, 0 },
		};
		for (const auto& [ids, code] : cases) {
			std::vector<std::string> args{ "diff", worked, file("new.bin"), "--ids" };
			args.insert(args.end(), ids.begin(), ids.end());
			EXPECT_EQ(run(args).code, code) << fmt::format("{}", fmt::join(ids, " "));
		}
		EXPECT_EQ(run({ "diff", worked, file("new.bin"), "--ids", "14", "10", "14" }).out, "moved 14 0x00000130 0x00000134\nsame 10 0x00000100\nmoved 14 0x00000130 0x00000134\n");
	}

	// diff holds each file's pairs once, sorted where they lie.
	TEST_F(Bounds, DiffNeedsAtMostTheStatedMultipleOfTheFilesSize)
	{
		const auto ascending = written("ascending.bin", one_byte_entries(hostile_count, next_pair));
		const auto back = written("back.bin", one_byte_entries(hostile_count, next_pair, 8, true));
		const auto same = written("same.bin", same_ids(hostile_count / 2));
		const auto limit = [&](const std::string& a_old, const std::string& a_new) { return limit_mib(diff_bound, fs::file_size(a_old) + fs::file_size(a_new)); };

		const auto itself = run({ "diff", ascending, ascending, "--summary" }, { .memory_limit_mib = limit(ascending, ascending) });
		EXPECT_EQ(itself.out, "same    1000000\nmoved   0\nadded   0\nremoved 0\n") << itself.err;
		EXPECT_EQ(itself.code, 0);
		const auto other = run({ "diff", back, ascending, "--summary" }, { .memory_limit_mib = limit(back, ascending) });
		EXPECT_EQ(other.out, "same    999998\nmoved   1\nadded   1\nremoved 0\n") << other.err;
		EXPECT_EQ(other.code, 1);

		// ID 0 has half a million entries: each time it is asked about costs a lookup.
		std::vector<std::string> args{ "diff", same, same, "--summary", "--ids" };
		args.insert(args.end(), 20, "0");
		const auto asked = run(args, { .memory_limit_mib = limit(same, same) });
		EXPECT_EQ(asked.out, "same    20\nmoved   0\nadded   0\nremoved 0\nabsent  0\n") << asked.err;
		EXPECT_EQ(asked.code, 0);
	}
}
