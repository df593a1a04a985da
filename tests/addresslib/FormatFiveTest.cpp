// Lookups in format 5 through separate databases that state format 5: a small file of the
// encoder's, and the real files. Test cases run in parallel; the cases of one fixture load
// the same file under the same mapping name.
#include <gtest/gtest.h>

#include <fmt/xchar.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <source_location>

#include "AddressLibBytes.h"
#include "LibraryFolder.h"
#include "Samples.h"
#include "addresslib/Encoder.h"
#include "support/SourcePath.h"

namespace
{
	constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

	std::string not_found(std::string_view a_id, std::uint32_t a_format = REL::database::format_5)
	{
		return fmt::format("Failed to find the id within the address library: {}\nCompiled IDDatabase version: {}\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it.", a_id, a_format);
	}

	std::string not_found(std::uint64_t a_id)
	{
		return not_found(std::to_string(a_id));
	}

	std::wstring wide(const std::string& a_text)
	{
		return { a_text.begin(), a_text.end() };
	}

	std::string lines(const std::vector<std::uint64_t>& a_values)
	{
		std::string text;
		for (const auto value : a_values) {
			text += fmt::format("{:x}\n", value);
		}
		return text;
	}

	class AddressLibFormatFive : public ::testing::Test
	{
	protected:
		static constexpr REL::Version version{ 9, 5, 0, 1 };

		AddressLibFormatFive() { folder.write_library(addresslib::encode(addresslib::SlotFile{ version, "five", { 0, 0x1000, 0, 0x3000, 0, 0x5000, 0x2000 } })); }

		test::ChildResult look_up(const std::string& a_ids, const std::string& a_offsets = {}) const
		{
			return test::run_child("load_for_version", folder.in_folder({ L"MQ_VERSION=" + wide(version.to_text(".")), L"MQ_FORMAT=5",
														   L"MQ_IDS=" + wide(a_ids), L"MQ_OFFSETS=" + wide(a_offsets) }));
		}

		test::LibraryFolder folder;
	};

	TEST_F(AddressLibFormatFive, FindsEverySlotThatHoldsAnOffsetAndTheIdOfEveryOffset)
	{
		const auto result = look_up("1,3,5,6", "4096,8192,20480");
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, lines({ 0x1000, 0x3000, 0x5000, 0x2000, 1, 6, 5 }));
	}

	TEST_F(AddressLibFormatFive, SlotHoldingZeroOrPastTheLastIsNotFound)
	{
		for (const auto id : { std::uint64_t{ 0 }, std::uint64_t{ 2 }, std::uint64_t{ 4 }, std::uint64_t{ 7 }, std::uint64_t{ 1 } << 32, top }) {
			EXPECT_TRUE(test::ended_fatally(look_up(std::to_string(id)), "REL/ID.cpp", not_found(id))) << id;
		}
	}

	TEST_F(AddressLibFormatFive, OptionalLookupAnswersNoneForEverySlotHoldingZeroOrPastTheLast)
	{
		const auto result = test::run_child("load_for_version", folder.in_folder({ L"MQ_VERSION=" + wide(version.to_text(".")), L"MQ_FORMAT=5",
																	L"MQ_OPTIONAL=1", fmt::format(L"MQ_IDS=0,1,2,6,7,{},{}", std::uint64_t{ 1 } << 32, top) }));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "-\n1000\n-\n2000\n-\n-\n-\n");
	}

	TEST_F(AddressLibFormatFive, OffsetThatNoIdHasIsFatal)
	{
		for (const auto offset : { std::uint64_t{ 0 }, std::uint64_t{ 0x1001 } }) {
			EXPECT_TRUE(test::ended_fatally(look_up("", std::to_string(offset)), "REL/ID.cpp",
				fmt::format("Failed to find the offset within the database: 0x{:08X}\nCompiled IDDatabase version: 5", offset)));
		}
	}

	class AddressLibSampleDatabase : public test::WithSamples
	{
	protected:
		static test::ChildResult load_sample(const test::SampleFacts& a_facts, const std::string& a_ids, const std::string& a_offsets = {})
		{
			const test::LibraryFolder folder;
			return test::run_child("load_for_version", folder.in_folder({ L"MQ_PATH=" + sample_path(a_facts.file).wstring(),
														   L"MQ_VERSION=" + wide(a_facts.game_version.to_text(".")), L"MQ_FORMAT=" + std::to_wstring(a_facts.format),
														   L"MQ_IDS=" + wide(a_ids), L"MQ_OFFSETS=" + wide(a_offsets) }));
		}

		// The first ID that the format-5 file lacks, read from its slots after the header.
		static std::uint64_t first_missing_id(const test::SampleFacts& a_facts)
		{
			std::ifstream in{ sample_path(a_facts.file), std::ios::binary };
			in.seekg(static_cast<std::streamoff>(REL::database::header_t::format_5_size + sizeof(std::uint32_t)));
			std::uint32_t slot = 1;
			std::uint64_t id = 0;
			while (slot != 0 && in.read(reinterpret_cast<char*>(&slot), sizeof(slot))) {
				++id;
			}
			return id;
		}
	};

	TEST_F(AddressLibSampleDatabase, EveryKnownIdResolvesAndItsOffsetLeadsBackToIt)
	{
		for (const auto& facts : test::sample_facts()) {
			SCOPED_TRACE(facts.file);
			std::vector<std::string>   ids, offsets;
			std::vector<std::uint64_t> expected;
			for (const auto& known : facts.known) {
				ids.push_back(std::to_string(known.id));
				offsets.push_back(std::to_string(known.offset));
				expected.push_back(known.offset);
			}
			for (const auto& known : facts.known) {
				expected.push_back(known.id);
			}
			const auto result = load_sample(facts, fmt::format("{}", fmt::join(ids, ",")), fmt::format("{}", fmt::join(offsets, ",")));
			EXPECT_EQ(result.exit_code, 0u) << result.output;
			EXPECT_EQ(result.output, lines(expected));
		}
	}

	TEST_F(AddressLibSampleDatabase, FormatFiveIdsWithoutAnOffsetAreNotFound)
	{
		for (const auto& facts : test::sample_facts()) {
			if (facts.format != REL::database::format_5) {
				continue;
			}
			const auto missing = first_missing_id(facts);
			ASSERT_LT(missing, facts.slots);
			for (const auto id : { std::uint64_t{ 0 }, missing, facts.slots }) {
				EXPECT_TRUE(test::ended_fatally(load_sample(facts, std::to_string(id)), "REL/ID.cpp", not_found(id))) << id;
			}
		}
	}
}

namespace
{
	TEST(AddressLibStatedFormat, TheRecordsAddressLibraryBitsNameTheFormatsAndSignaturesAloneNone)
	{
		const std::string wrong = "The plug-in's exported record must state signatures or an address library format, 2, 5 or both; its address independence is 0x";
		const struct
		{
			const wchar_t* bits;  // none: the test program, which exports no record
			std::string    printed;
			std::string    fatal;
		} cases[] = {
			{ nullptr, "2\n", "" },
			{ L"2", "2\n", "" },
			{ L"3", "2\n", "" },  // signature scanning beside format 2
			{ L"4", "5\n", "" },
			{ L"6", "2 and 5\n", "" },
			{ L"7", "2 and 5\n", "" },
			{ L"1", "signatures alone\n", "" },
			{ L"9", "signatures alone\n", "" },  // an unknown bit beside signatures
			{ L"0", "", wrong + "0" },
			{ L"8", "", wrong + "8" },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.bits ? std::string(c.bits, c.bits + std::wcslen(c.bits)) : "no record");
			const auto result = test::run_child("stated_format", { {}, c.bits ? std::vector<std::wstring>{ std::wstring{ L"MQ_BITS=" } + c.bits } : std::vector<std::wstring>{} });
			if (c.fatal.empty()) {
				EXPECT_EQ(result.exit_code, 0u) << result.output;
				EXPECT_EQ(result.output, c.printed);
			} else {
				EXPECT_TRUE(test::ended_fatally(result, "REL/ID.cpp", c.fatal));
			}
		}
	}
}

namespace
{
	// A place named by an ID pair, or by one ID, in a module that states its formats through
	// its record, resolved by the module's own database. The game's folder holds a format-2
	// file for the Microsoft Store build and a format-5 file for the Steam build; the first
	// is the lookup tests' (the same table under the same name), the second no other test's.
	class AddressLibIdPair : public ::testing::Test
	{
	protected:
		AddressLibIdPair()
		{
			folder.write_library(test::lookup_library(), test::Platform::microsoft_store);
			folder.write_library(addresslib::encode(addresslib::SlotFile{ test::game_version, "pairs", { 0, 0x1000, 0, 0x3000 } }), test::Platform::steam);
		}

		test::ChildResult resolve(std::uint32_t a_format, const wchar_t* a_bits, std::vector<std::wstring> a_ids) const
		{
			a_ids.push_back(std::wstring{ L"MQ_BITS=" } + a_bits);
			a_ids.push_back(a_format == REL::database::format_5 ? L"MQ_STEAM=1" : L"MQ_STEAM=0");
			return test::run_child("resolve_place", folder.in_folder(a_ids));
		}

		test::LibraryFolder folder;
	};

	// This build has format 2: where both formats are stated, the format-2 file answers by
	// its ID, and a format-5 file for the build is refused as of the wrong format
	// (FormatFiveBuildTest.cpp has the other era).
	TEST_F(AddressLibIdPair, BothFormatsStatedTakeTheIdOfTheFilesFormatWhenItIsTheBuilds)
	{
		for (const auto* bits : { L"6", L"7" }) {
			auto result = resolve(2, bits, { L"MQ_ID_2=7", L"MQ_ID_5=3" });
			EXPECT_EQ(result.output, "2000\n");
			result = resolve(5, bits, { L"MQ_ID_2=7", L"MQ_ID_5=3" });
			EXPECT_TRUE(test::ended_fatally(result, "REL/IDFormat.cpp",
				"The address library file is of the wrong format for its game build: " + test::utf8(folder.library_path(test::Platform::steam)) +
					"\nIt is a format-5 file for game build 1.10.0.0, which uses format 2.\nDownload the Address Library for your game version again."));
		}
	}

	TEST_F(AddressLibIdPair, OneFormatStatedTakesItsIdOfAPairOrTheSingleId)
	{
		EXPECT_EQ(resolve(2, L"2", { L"MQ_ID_2=7", L"MQ_ID_5=3" }).output, "2000\n");
		EXPECT_EQ(resolve(5, L"4", { L"MQ_ID_2=7", L"MQ_ID_5=1" }).output, "1000\n");
		EXPECT_EQ(resolve(2, L"2", { L"MQ_ID=1" }).output, "1000\n");
	}

	// The report names the line where the place was written (the scenario's), not the
	// framework's nor the probe's, which looks it up.
	TEST_F(AddressLibIdPair, SingleIdWhereBothFormatsAreStatedIsFatalNamingWhereItWasWritten)
	{
		const auto written = std::filesystem::path{ std::source_location::current().file_name() }.replace_filename("Scenarios.cpp");
		const auto result = resolve(2, L"6", { L"MQ_ID=7" });
		EXPECT_TRUE(test::ended_fatally(result, support::trim_source_path(written.generic_string()),
			"The place with the address library ID 7 is named by one ID, but the plug-in states both address library formats, 2 and 5: name it by one ID for each format (REL::IdPair)"));
	}

	// The header names the file's format, and only 2 and 5 are read: the report says so.
	TEST_F(AddressLibIdPair, BothFormatsStatedRefuseAFileOfAThirdFormatNamingTheTwo)
	{
		folder.write_library(test::Bytes{}.u32(3).data, test::Platform::microsoft_store);
		EXPECT_TRUE(test::ended_fatally(resolve(2, L"6", { L"MQ_ID_2=7", L"MQ_ID_5=3" }), "REL/IDFormat.cpp",
			"Unsupported address library format: 3\nThe formats read here are 2 and 5."));
	}

	// Both formats stated on a format-5 build: FormatFiveBuildTest.cpp.
	TEST_F(AddressLibIdPair, PairWithoutAnIdOfTheRunningFormatGetsTheNotFoundReportNamingTheFormat)
	{
		EXPECT_TRUE(test::ended_fatally(resolve(2, L"2", { L"MQ_ID_5=3" }), "REL/ID.cpp", not_found("none of format 2 for the place with the other format's ID 3", REL::database::format_2)));
	}
}
