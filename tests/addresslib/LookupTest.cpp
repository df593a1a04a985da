// Lookups through the plug-in's own database, loaded from one file for version
// 1.10.0.0 and the Microsoft Store build. Test cases run in parallel and share the
// mapping's name, so every case here uses that same file.
#include <gtest/gtest.h>

#include <fmt/xchar.h>

#include <limits>

#include "LibraryFolder.h"
#include "addresslib/Encoder.h"

namespace
{
	using REL::database::entry_t;

	// The first value that would be negative if an ID were read as signed; IDs on both sides of it
	// show that the table is searched in unsigned order.
	constexpr std::uint64_t high = std::uint64_t{ 1 } << 63;
	constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

	// GoogleTest constructs a fresh fixture for each test, so the library is written anew before
	// each case and its folder lives as long as that case.
	class AddressLibLookup : public ::testing::Test
	{
	protected:
		AddressLibLookup() { folder.write_library(test::lookup_library()); }

		// Widens the lists character by character, which is right only for ASCII; the callers pass
		// digits and commas.
		test::ChildResult look_up(const std::string& a_ids, const std::string& a_offsets = {}) const
		{
			return test::run_child("look_up", folder.in_folder({ L"MQ_IDS=" + std::wstring(a_ids.begin(), a_ids.end()),
												  L"MQ_OFFSETS=" + std::wstring(a_offsets.begin(), a_offsets.end()) }));
		}

		test::LibraryFolder folder;
	};

	TEST_F(AddressLibLookup, FindsEveryIdAsUnsignedAndAddsTheGamesBase)
	{
		const auto result = look_up(fmt::format("1,7,{},{},{}", high, high + 5, top - 1));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		// The numbers are hexadecimal, one line for each ID in the order asked: ID 7 gives 2000,
		// which is 8192.
		EXPECT_EQ(result.output, "1000 1000\n2000 2000\n2800 2800\n3000 3000\n4000 4000\n");
	}

	TEST_F(AddressLibLookup, IdNotInTheTableIsFatal)
	{
		// Covers the ways a search can miss: 0 and top lie outside the IDs found in the test
		// above, while 4 falls between 1 and 7, and high + 1 between high and high + 5.
		for (const auto id : { std::uint64_t{ 0 }, std::uint64_t{ 4 }, high + 1, top }) {
			EXPECT_TRUE(test::ended_fatally(look_up(std::to_string(id)), "REL/ID.cpp",
				fmt::format("Failed to find the id within the address library: {}\nCompiled IDDatabase version: 2\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it.", id)));
		}
	}

	TEST_F(AddressLibLookup, PluginSkipsAnOptionalPlaceThatTheLibraryLacksLogsItAndRunsOn)
	{
		// IDs that exist stand before and after the two that do not, so the final 1000 for ID 1
		// proves that the child went on after both skips.
		const auto result = test::run_child("optional_places", folder.in_folder({ fmt::format(L"MQ_IDS=7,4,{},1", top) }));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_TRUE(result.boxes.empty());
		// Before the log's setup, records go to standard output.
		for (const auto id : { std::uint64_t{ 4 }, top }) {
			const auto skipped = fmt::format("] ID {} is not in this game's address library: its feature is left out", id);
			EXPECT_NE(result.output.find(skipped), std::string::npos) << result.output;
		}
		EXPECT_NE(result.output.find("[warning]"), std::string::npos) << result.output;
		EXPECT_NE(result.output.find("2000\n"), std::string::npos) << result.output;
		EXPECT_NE(result.output.find("1000\nran on\n"), std::string::npos) << result.output;
	}

	TEST_F(AddressLibLookup, ReverseLookupFindsTheIdOfAnOffset)
	{
		// In hexadecimal these offsets are 1000, 2800 and 4000, which the forward lookup gives for
		// IDs 1, high and top - 1. The IDs come back in hexadecimal.
		const auto result = look_up("", "4096,10240,16384");
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, fmt::format("1\n{:x}\n{:x}\n", high, top - 1));
	}

	TEST_F(AddressLibLookup, OffsetNotInTheTableIsFatal)
	{
		// Eight digits are a minimum and not a limit: 0x1234 is padded with zeros, while the
		// eleven digits of 0x123456789AB, which exceed 32 bits, are shown in full.
		const struct
		{
			std::uint64_t offset;
			const char*   shown;
		} cases[] = { { 0x1234, "0x00001234" }, { 0x123456789AB, "0x123456789AB" } };
		for (const auto& c : cases) {
			EXPECT_TRUE(test::ended_fatally(look_up("", std::to_string(c.offset)), "REL/ID.cpp",
				std::string{ "Failed to find the offset within the database: " } + c.shown + "\nCompiled IDDatabase version: 2"));
		}
	}
}
