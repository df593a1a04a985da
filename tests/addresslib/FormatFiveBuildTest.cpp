// A module that states both formats on a game build whose address library has format 5:
// this test program stands for one. The game's folder holds a format-5 file for the Steam
// build and a format-2 file for the Microsoft Store build, both for this build.
#include <gtest/gtest.h>

#include "LibraryFolder.h"
#include "addresslib/Encoder.h"

namespace
{
	static_assert(REL::database::format_of_game(test::game_version) == REL::database::format_5);

	class AddressLibOnAFormatFiveBuild : public ::testing::Test
	{
	protected:
		AddressLibOnAFormatFiveBuild()
		{
			folder.write_library(test::lookup_library(), test::Platform::microsoft_store);
			folder.write_library(addresslib::encode(addresslib::SlotFile{ test::game_version, "pairs", { 0, 0x1000, 0, 0x3000 } }), test::Platform::steam);
		}

		// A place resolved by the probe, which states both formats: on the Steam build
		// through the format-5 file, else through the format-2 one.
		test::ChildResult resolve(test::Platform a_platform, std::vector<std::wstring> a_ids) const
		{
			a_ids.push_back(L"MQ_BITS=6");
			a_ids.push_back(a_platform == test::Platform::steam ? L"MQ_STEAM=1" : L"MQ_STEAM=0");
			return test::run_child("resolve_place", folder.in_folder(a_ids));
		}

		test::LibraryFolder folder;
	};

	TEST_F(AddressLibOnAFormatFiveBuild, BothFormatsStatedTakeTheFormatFiveIdOfThePair)
	{
		const auto result = resolve(test::Platform::steam, { L"MQ_ID_2=7", L"MQ_ID_5=3" });
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "3000\n");
	}

	TEST_F(AddressLibOnAFormatFiveBuild, PairWithoutAFormatFiveIdGetsTheNotFoundReportNamingTheFormat)
	{
		EXPECT_TRUE(test::ended_fatally(resolve(test::Platform::steam, { L"MQ_ID_2=7" }), "REL/ID.cpp",
			"Failed to find the id within the address library: none of format 5 for the place with the other format's ID 7\nCompiled IDDatabase version: 5\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it."));
	}

	// Its format-2 IDs would be looked up in the table of another numbering.
	TEST_F(AddressLibOnAFormatFiveBuild, FormatTwoFileIsRefusedAsOfTheWrongFormatNamingItsPath)
	{
		EXPECT_TRUE(test::ended_fatally(resolve(test::Platform::microsoft_store, { L"MQ_ID_2=7", L"MQ_ID_5=3" }), "REL/IDFormat.cpp",
			"The address library file is of the wrong format for its game build: " + test::utf8(folder.library_path(test::Platform::microsoft_store)) +
				"\nIt is a format-2 file for game build 1.15.218.0, which uses format 5.\nDownload the Address Library for your game version again."));
	}
}
