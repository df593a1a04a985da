// versionlib on the real address-library files, against the facts that a reader
// independent of the project measured on them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Program.h"
#include "Samples.h"

namespace
{
	namespace fs = std::filesystem;

	constexpr std::size_t info_key_width = 15;

	using Lines = std::map<std::string, std::string, std::less<>>;

	// What info must say of the file, line by line.
	Lines expected_info(const test::SampleFacts& a_facts)
	{
		Lines lines{
			{ "format", std::to_string(a_facts.format) },
			{ "game version", fmt::format("{}", a_facts.game_version) },
			{ "label", a_facts.label },
			{ "file size", fmt::format("{} bytes", a_facts.size) },
			{ "largest offset", fmt::format("0x{:08X}", a_facts.largest_offset) },
		};
		if (a_facts.format == REL::database::format_5) {
			lines.insert({ { "slots", std::to_string(a_facts.slots) },
				{ "IDs present", fmt::format("{} ({} slots hold 0)", a_facts.ids_present, a_facts.slots - a_facts.ids_present) },
				{ "largest ID", std::to_string(a_facts.largest_id) } });
		} else {
			lines.insert({ { "offset unit", std::to_string(a_facts.offset_unit) },
				{ "entries", std::to_string(a_facts.ids_present) },
				{ "ID range", fmt::format("{} to {}", a_facts.smallest_id, a_facts.largest_id) },
				{ "duplicate IDs", "none" },
				{ "in ID order", "yes" } });
		}
		return lines;
	}

	Lines info_lines(const std::string& a_out)
	{
		Lines              lines;
		std::istringstream in{ a_out };
		for (std::string line; std::getline(in, line);) {
			auto key = line.substr(0, info_key_width);
			key.erase(key.find_last_not_of(' ') + 1);
			lines[key] = line.size() > info_key_width ? line.substr(info_key_width) : "";
		}
		return lines;
	}

	std::string read(const fs::path& a_path)
	{
		std::ifstream      file(a_path, std::ios_base::binary);
		std::ostringstream text;
		text << file.rdbuf();
		return text.str();
	}

	// One test for each file, so that a slow machine spends the timeout on one file at a time.
	// The parameter is the file's place in the table.
	class RealFiles : public test::WithSamples, public ::testing::WithParamInterface<std::size_t>
	{
	protected:
		test::Run run(const std::vector<std::string>& a_args, const test::Launch& a_launch = {}) { return test::run_versionlib(a_args, _scratch.path(), a_launch); }

		[[nodiscard]] std::string file(std::string_view a_name) const { return (_scratch.path() / a_name).string(); }

		[[nodiscard]] static const test::SampleFacts& facts() { return test::sample_facts()[GetParam()]; }

	private:
		test::ScratchFolder _scratch;
	};

	TEST_P(RealFiles, VersionlibFindsTheMeasuredFacts)
	{
		const auto& facts = RealFiles::facts();
		const auto  path = sample_path(facts.file).string();
		const auto  info = run({ "info", path });
		ASSERT_EQ(info.code, 0) << facts.file << '\n'
								<< info.err;
		EXPECT_EQ(info_lines(info.out), expected_info(facts)) << facts.file << '\n'
															  << info.out;

		std::vector<std::string> lookup{ "lookup", path };
		std::string              expected;
		for (const auto& [id, offset] : facts.known) {
			lookup.push_back(std::to_string(id));
			expected += fmt::format("{} 0x{:08X}\n", id, offset);
		}
		EXPECT_EQ(run(lookup).out, expected) << facts.file;

		// Format 2 repeats no ID, format 5 no offset.
		const auto verdict = run({ "verify", path });
		EXPECT_EQ(verdict.code, 0) << verdict.out;
	}

	TEST_P(RealFiles, DumpEncodeDumpGivesTheSamePairs)
	{
		const auto& facts = RealFiles::facts();
		const auto  path = sample_path(facts.file).string();
		const auto  dumped = run({ "dump", path }, { .out_to = file("pairs.csv") });
		ASSERT_EQ(dumped.code, 0) << facts.file << '\n'
								  << dumped.err;

		// The dump's header line gives encode the format, version, label and offset unit.
		const auto encoded = run({ "encode", file("pairs.csv"), file("again.bin") });
		ASSERT_EQ(encoded.code, 0) << facts.file << '\n'
								   << encoded.err;

		const auto again = run({ "dump", file("again.bin") }, { .out_to = file("again.csv") });
		ASSERT_EQ(again.code, 0) << again.err;
		EXPECT_TRUE(read(file("again.csv")) == read(file("pairs.csv"))) << facts.file;
		// The header, its label's bytes and (format 5) the zeros that pad them included.
		const auto header_size = facts.format == REL::database::format_5 ? REL::database::header_t::format_5_size : 32 + std::string_view{ facts.label }.size();
		EXPECT_EQ(read(file("again.bin")).substr(0, header_size), read(path).substr(0, header_size)) << facts.file;
		if (facts.format == REL::database::format_5) {
			EXPECT_TRUE(read(file("again.bin")) == read(path)) << "format 5 has one way to write its slots: " << facts.file;
		}
	}

	// A crash log's addresses, one a line on standard input: each known ID at its offset
	// and one byte into it (past the largest offset, for the ID that has it), and an
	// address before the first ID's.
	TEST_P(RealFiles, WhereNamesTheIdOfEachCrashAddress)
	{
		const auto& facts = RealFiles::facts();
		std::string stack = "Call stack:\n";
		std::string expected;
		for (const auto& [id, offset] : facts.known) {
			stack += fmt::format("  Starfield.exe+0x{:X}\n  Starfield.exe+0x{:X}\n", offset, offset + 1);
			expected += fmt::format("Starfield.exe+0x{:X} = ID {} + 0x0\n", offset, id);
			expected += offset == facts.largest_offset ? fmt::format("Starfield.exe+0x{:X}: past the largest offset by 0x1 (the largest offset is 0x{:08X}, ID {})\n", offset + 1, offset, id) : fmt::format("Starfield.exe+0x{:X} = ID {} + 0x1\n", offset + 1, id);
		}
		stack += "0xFFF\n";
		expected += "0xFFF: below every ID (the lowest offset is 0x00001000, ID 1)\n";
		const auto result = run({ "where", sample_path(facts.file).string() }, { .input = stack });
		EXPECT_EQ(result.out, expected) << facts.file;
		EXPECT_EQ(result.err, "versionlib: standard input:1: no address in \"Call stack:\"\n");
	}

	class RealBuilds : public test::WithSamples
	{
	protected:
		test::Run run(const std::vector<std::string>& a_args, const test::Launch& a_launch = {}) { return test::run_versionlib(a_args, _scratch.path(), a_launch); }

		[[nodiscard]] static std::string older() { return sample_path("versionlib-1-8-86-0.bin").string(); }
		[[nodiscard]] static std::string newer() { return sample_path("versionlib-1-14-74-0-1.bin").string(); }

	private:
		test::ScratchFolder _scratch;
	};

	TEST_F(RealBuilds, WhereAnswersTheCrashAddressOfAFunctionsBody)
	{
		const auto result = run({ "where", newer(), "Starfield.exe+0x200D740" });
		EXPECT_EQ(result.out, "Starfield.exe+0x200D740 = ID 129187 + 0xC\n");
		EXPECT_EQ(result.code, 0);

		// As a crash log prints it without "0x", on standard input, and as a debugger
		// shows it; an address far past the file's largest offset says how far.
		const auto spelled = run({ "where", newer(), "0x14200D740", "-", "0x1392499DC" }, { .input = "  [0] Starfield.exe+200D740\n" });
		EXPECT_EQ(spelled.out,
			"0x14200D740 (an absolute address: the offset 0x200D740 from the image base 0x140000000) = ID 129187 + 0xC\n"
			"Starfield.exe+200D740 = ID 129187 + 0xC\n"
			"0x1392499DC: past the largest offset by 0x1304483BC (the largest offset is 0x08E01620, ID 895198)\n");
		EXPECT_EQ(spelled.code, 0) << spelled.err;
	}

	// 1.8.86 holds 840,969 entries of IDs up to 1,172,185; 1.14.74 903,595 of IDs up to
	// 2,511,525.
	TEST_F(RealBuilds, DiffTellsWhatMovedBetweenTwoBuildsForTheIdsAsked)
	{
		const auto asked = run({ "diff", older(), newer(), "--ids", "1", "129187", "865059", "2511525", "3000000" });
		EXPECT_EQ(asked.out,
			"same 1 0x00001000\n"
			"moved 129187 0x01F4DB14 0x0200D734\n"
			"moved 865059 0x0560B3A8 0x06701238\n"
			"added 2511525 0x057D4878\n"
			"absent 3000000\n");
		EXPECT_EQ(asked.code, 1);
	}

	TEST_F(RealBuilds, DiffCountsAddUpToTheEntriesOfEachBuild)
	{
		const auto summary = run({ "diff", older(), newer(), "--summary" });
		EXPECT_EQ(summary.code, 1);
		Lines              counts;
		std::istringstream in{ summary.out };
		for (std::string name, count; in >> name >> count;) {
			counts[name] = count;
		}
		const auto count = [&](std::string_view a_name) { return std::stoull(counts.at(std::string{ a_name })); };
		EXPECT_EQ(count("same") + count("moved") + count("removed"), 840'969u) << summary.out;
		EXPECT_EQ(count("same") + count("moved") + count("added"), 903'595u) << summary.out;
		EXPECT_EQ(run({ "diff", newer(), newer(), "--summary" }).code, 0);
	}

	std::string sample_name(const ::testing::TestParamInfo<std::size_t>& a_info)
	{
		std::string name = fs::path{ test::sample_facts()[a_info.param].file }.stem().string();
		std::ranges::replace(name, '-', '_');
		return name;
	}

	INSTANTIATE_TEST_SUITE_P(Samples, RealFiles, ::testing::Range<std::size_t>(0, test::sample_facts().size()), sample_name);
}
