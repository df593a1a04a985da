// verify, diff, where and plugin on files and input built to cost as much as they can: every
// kind of problem stays within --max-errors lines, and memory within the multiple of the
// files' size that the help states, whatever the options and however long the input.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "AddressLibBytes.h"
#include "DllFixture.h"
#include "PeFixture.h"
#include "Program.h"

namespace
{
	namespace fs = std::filesystem;

	// What each command may hold of memory for each byte of the files it reads, as its help
	// says.
	constexpr std::uint64_t verify_multiple = 20;
	constexpr std::uint64_t verify_slots_multiple = 5;  // format 5
	constexpr std::uint64_t diff_multiple = 18;         // of both files
	constexpr std::uint64_t where_multiple = 18;
	constexpr std::uint64_t plugin_multiple = 2;  // the DLL once, and no more of its notices than are shown

	// Besides, a run holds what it holds for a small file, and a few buffers; under the
	// address sanitizer also its shadow, an eighth of the memory it tracks.
	constexpr std::uint64_t buffers_kib = 4096;
	constexpr std::uint64_t shadow_share = 8;
	constexpr std::uint64_t kibibyte = 1024;
	constexpr std::uint64_t mebibyte = 1024 * kibibyte;

	// A run that holds far more than it may is stopped before it takes the machine's memory.
	constexpr std::uint64_t stop_factor = 2;
	constexpr std::uint64_t own_mib = 64;

	// Many more entries than a run holds bytes for a small file, few enough for a build with
	// the sanitizers; and as many lines of output as it takes to show the cost of each.
	constexpr std::uint32_t hostile_count = 500'000;
	constexpr std::uint32_t output_count = 20'000;

	// Entries of format 2, by their type byte: the ID's mode in bits 0-2, the offset's in
	// bits 4-6, bit 7 scaled.
	constexpr std::uint8_t next_pair = 0x11;         // ID + 1, offset + 1
	constexpr std::uint8_t next_id_plus_8 = 0x21;    // ID + 1, offset + a byte
	constexpr std::uint8_t same_id = 0x12;           // ID + a byte of 0, offset + 1
	constexpr std::uint8_t back_8 = 0x13;            // ID - a byte, offset + 1
	constexpr std::uint8_t absolute_16_32 = 0x76;    // a 16-bit ID, a 32-bit offset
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

	std::uint64_t allowed_kib(std::uint64_t a_multiple, std::uint64_t a_bytes)
	{
		const auto held = a_multiple * a_bytes / kibibyte;
		return held + (test::allocation_failure_throws ? 0 : held / shadow_share) + buffers_kib;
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
		std::vector<std::string> args;
		std::uint64_t            multiple;
		int                      code;
		std::size_t              lines;
		std::string              ending;  // of the output
		std::string              input{};
	};

	// Files whose every byte is an entry, every entry a problem or a change, or a line of
	// input for each: each command holds at most the multiple of the files' size that its
	// help states, above what it holds for a small file, and says what it found in a few
	// lines unless asked for all.
	TEST_F(Bounds, EachCommandHoldsAtMostTheStatedMultipleOfItsFilesSize)
	{
		const auto     ascending = written("ascending.bin", one_byte_entries(hostile_count, next_pair));
		const auto     back = written("back.bin", one_byte_entries(hostile_count, next_pair, 8, true));
		const auto     unit_0 = written("unit_0.bin", one_byte_entries(hostile_count, scaled_next_pair, 0));
		const auto     same = written("same.bin", same_ids(hostile_count / 2));
		const auto     repeats = written("repeats.bin", same_ids(output_count + 1));
		constexpr auto slot_count = hostile_count / 4;
		auto           slots = test::format_5_header(slot_count).u32(0);
		for (std::uint32_t i = 1; i < slot_count; ++i) {
			slots.u32(0x10);
		}
		const auto               same_slots = written("same_slots.bin", slots.data);
		const auto               near = written("near.bin", one_byte_entries(output_count, next_pair));
		const auto               far = written("far.bin", one_byte_entries(output_count, scaled_next_pair));
		std::vector<std::string> asked{ "diff", same, same, "--summary", "--ids" };
		asked.insert(asked.end(), 20, "0");  // ID 0 has all the entries: each time is a lookup
		std::string addresses;
		for (std::uint32_t i = 1; i <= output_count; ++i) {
			addresses += fmt::format("Starfield.exe+0x{:X}\n", i);
		}

		constexpr std::size_t notices_size = 16 * mebibyte;
		const auto            notices = written("notices.dll", test::build_dll({ .record = test::format_2_record(), .notices = std::string(notices_size, 'n') }).bytes);

		const auto    decoded = fmt::format("{} entries decoded\n", hostile_count);
		const Hostile cases[] = {
			{ { "verify", ascending }, verify_multiple, 0, 1, fmt::format(": ok, {} entries\n", hostile_count) },
			{ { "verify", back, "--max-errors", "4294967295" }, verify_multiple, 1, 2, ": 1 error, 0 warnings, " + decoded },
			{ { "verify", unit_0, "--max-errors", "4294967295" }, verify_multiple, 1, 2, ": 1 error, 0 warnings, " + decoded },
			{ { "verify", same, "--max-errors", "5" }, verify_multiple, 1, 7, fmt::format(": {} errors, 0 warnings, {} entries decoded\n", hostile_count / 2 - 1, hostile_count / 2) },
			{ { "verify", same_slots, "--max-errors", "5" }, verify_slots_multiple, 1, 7, fmt::format(": {} errors, 0 warnings, {} slots read\n", slot_count - 2, slot_count) },
			// Every repeat of an ID kept, 6 lines each.
			{ { "verify", repeats, "--max-errors", "4294967295", "--json" }, verify_multiple, 1, 14 + 6 * output_count,
				"\"text\": \"ID 0 again, first at entry 0 (byte 35); a lookup finds either\"\n      }\n    ],\n    \"omitted\": []\n  }\n]\n" },
			{ { "diff", ascending, ascending, "--summary" }, diff_multiple, 0, 4, fmt::format("same    {}\nmoved   0\nadded   0\nremoved 0\n", hostile_count) },
			{ { "diff", back, ascending, "--summary" }, diff_multiple, 1, 4, fmt::format("same    {}\nmoved   1\nadded   1\nremoved 0\n", hostile_count - 2) },
			{ asked, diff_multiple, 0, 5, "same    20\nmoved   0\nadded   0\nremoved 0\nabsent  0\n" },
			// Every ID moved, 10 lines each.
			{ { "diff", near, far, "--json" }, diff_multiple, 1, 13 + 10 * output_count,
				fmt::format("\"id\": {},\n      \"change\": \"moved\",\n      \"old_offsets\": [\n        {}\n      ],\n      \"new_offsets\": [\n        {}\n      ]\n    }}\n  ]\n}}\n",
					output_count, output_count, 8 * output_count) },
			{ { "where", ascending }, where_multiple, 0, output_count, fmt::format("Starfield.exe+0x{:X} = ID {} + 0x0\n", output_count, output_count), addresses },
			// An answer for each line, 6 lines each.
			{ { "where", near, "--json" }, where_multiple, 0, 5 + 6 * output_count, fmt::format("\"id\": {},\n      \"distance\": 0\n    }}\n  ]\n}}\n", output_count), addresses },
			// The record, the decisions and the start of the notices, cut.
			{ { "plugin", notices }, plugin_multiple, 0, 19, fmt::format("after 131072 of the resource's {} bytes: real notices are far shorter)\n", notices_size) },
		};
		for (const auto* command : { "verify", "diff", "where", "plugin" }) {
			const auto help = run({ command, "--help" }).out;
			EXPECT_NE(help.find(fmt::format("{} needs at most", command)), std::string::npos) << help;
		}
		const auto small = run({ "verify", written("small.bin", one_byte_entries(3, next_pair)) }, { .memory_limit_mib = own_mib, .peak_memory = true });
		ASSERT_EQ(small.code, 0) << small.err;
		for (const auto& hostile : cases) {
			std::uint64_t bytes = 0;
			for (const auto& arg : hostile.args) {
				bytes += arg.starts_with(file("")) ? fs::file_size(arg) : 0;
			}
			const auto result = run(hostile.args, { .input = hostile.input, .memory_limit_mib = stop_factor * hostile.multiple * bytes / mebibyte + own_mib, .peak_memory = true });
			const auto what = fmt::format("{}", fmt::join(hostile.args, " "));
			EXPECT_EQ(result.code, hostile.code) << what << '\n'
												 << result.err;
			EXPECT_LE(result.peak_kib, small.peak_kib + allowed_kib(hostile.multiple, bytes)) << what;
			EXPECT_EQ(std::ranges::count(result.out, '\n'), static_cast<std::ptrdiff_t>(hostile.lines)) << what;
			EXPECT_TRUE(result.out.ends_with(hostile.ending)) << what << '\n'
															  << result.out.substr(result.out.size() - std::min<std::size_t>(result.out.size(), 300));
		}
	}

	// diff --ids exits 0 only when every ID asked about is the same in both files, whichever
	// comes last; an ID asked again is answered again. From standard input, a line longer
	// than an ID can be is refused rather than held.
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

		const auto piped = run({ "diff", worked, file("new.bin"), "--ids" }, { .input = "14\n\n10\n" });
		EXPECT_EQ(piped.out, "moved 14 0x00000130 0x00000134\nsame 10 0x00000100\n");
		EXPECT_EQ(piped.code, 1);
		const auto long_line = run({ "diff", worked, file("new.bin"), "--ids" }, { .input = "10\n" + std::string(1024 * 1024, '1') + "\n10\n" });
		EXPECT_EQ(long_line.err, "versionlib: standard input:2: a line of more than 4096 bytes is not an ID\nTry 'versionlib diff --help'.\n");
		EXPECT_EQ(long_line.code, 2);
	}
}
