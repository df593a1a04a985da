// What the reader refuses, and where: the plug-in turns a refusal into its fatal report,
// whose box shows the place (tests/addresslib), versionlib into its error message.
#include <gtest/gtest.h>

#include <string>

#include "AddressLibBytes.h"
#include "REL/IDFormat.h"
#include "support/SourcePath.h"

namespace
{
	using REL::database::format_2;
	using REL::database::format_5;
	using REL::database::header_t;
	using REL::database::istream_t;
	using test::Bytes;

	std::string unsupported(std::uint32_t a_found, std::uint32_t a_stated)
	{
		return "Unsupported address library format: " + std::to_string(a_found) + "\nCompiled IDDatabase version: " + std::to_string(a_stated) +
			   "\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.";
	}

	// The refusal a read ends in, or "" when it ends without one. A format-5 file's slots
	// are read too.
	std::string refusal_of(std::span<const std::byte> a_bytes, std::uint32_t a_stated = format_2)
	{
		try {
			istream_t in{ a_bytes };
			header_t  header;
			header.read(in, a_stated);
			if (header.format == format_5) {
				// A count past the bytes at hand is refused all the same, without a huge table.
				std::vector<std::uint32_t> slots(std::min<std::size_t>(header.entry_count, a_bytes.size() / sizeof(std::uint32_t) + 1));
				REL::database::read_slots(in, header, slots);
			} else {
				std::vector<REL::database::entry_t> table(header.entry_count);
				REL::database::unpack_entries(in, header, table);
			}
		} catch (const REL::database::format_error& e) {
			// As the box shows it: the compilers write the path with either separator.
			EXPECT_EQ(support::trim_source_path(e.where().file_name), "REL/IDFormat.cpp");
			return e.what();
		}
		return {};
	}

	TEST(AddressLibRefusal, FormatOtherThanTheStatedOneIsRefusedBeforeAnythingElseIsRead)
	{
		const struct
		{
			std::uint32_t found;
			std::uint32_t stated;
		} cases[] = { { 0, format_2 }, { 1, format_2 }, { 3, format_2 }, { 5, format_2 }, { 0xFFFFFFFF, format_2 }, { 2, format_5 }, { 4, format_5 } };
		for (const auto& c : cases) {
			// Only the format number: reading on would raise the stream failure instead.
			EXPECT_EQ(refusal_of(Bytes{}.u32(c.found).data, c.stated), unsupported(c.found, c.stated)) << c.found << " for " << c.stated;
		}
	}

	TEST(AddressLibRefusal, EitherFormatTakesTwoAndFiveAndRefusesTheRest)
	{
		EXPECT_EQ(refusal_of(Bytes::header(0).data, header_t::either_format), "");
		EXPECT_EQ(refusal_of(test::format_5_header(0).data, header_t::either_format), "");
		EXPECT_EQ(refusal_of(Bytes{}.u32(3).data, header_t::either_format), "Unsupported address library format: 3\nThe formats read here are 2 and 5.");
	}

	TEST(AddressLibRefusal, TypeWithBitThreeIsUnhandledBeforeItsOperandsAreRead)
	{
		for (const std::uint8_t type : { std::uint8_t{ 0x08 }, std::uint8_t{ 0x0F }, std::uint8_t{ 0x78 }, std::uint8_t{ 0xF8 } }) {
			auto bytes = Bytes::header(3).u8({ 0x11, 0x11, type });
			EXPECT_EQ(refusal_of(bytes.data), "unhandled type") << int{ type };
		}
	}

	TEST(AddressLibRefusal, ScaledEntryWithAZeroOffsetUnitNamesTheEntry)
	{
		// Unscaled entries decode with a unit of 0; the third entry is the first scaled one.
		auto bytes = Bytes::header(3, 0).u8({ 0x11, 0x11, 0x91 });
		EXPECT_EQ(refusal_of(bytes.data), "offset unit is 0 but entry 2 is scaled");
	}

	TEST(AddressLibRefusal, FormatFiveFieldsOfUnknownMeaningAreRefusedWithTheirValue)
	{
		std::string unterminated(header_t::format_5_label_size, 'a');
		unterminated[1] = '\x01';
		unterminated[2] = '\\';
		const struct
		{
			const char* name;
			Bytes       file;
			std::string refusal;
		} cases[] = {
			{ "pointer width 4", test::format_5_header(0, "Starfield.exe", 4), "Unsupported address library: the field at 0x54, the width of a pointer, is 4 where 8 is the only value known" },
			{ "reserved 1", test::format_5_header(0, "Starfield.exe", 8, 1), "Unsupported address library: the field at 0x58 is 1 where 0 is the only value known" },
			{ "label without a zero", test::format_5_header(0, unterminated), "Unsupported address library: its label, the 64 bytes at 0x14, holds no zero byte: \"a\\x01\\x5C" + std::string(61, 'a') + "\"" },
			{ "two slots short", test::format_5_header(3).u32(0).u32(0x1000), "Unsupported address library: its slot count 3 needs 12 bytes after the header, but the file ends 8 bytes after it" },
			{ "no slots", test::format_5_header(0xFFFFFFFF), "Unsupported address library: its slot count 4294967295 needs 17179869180 bytes after the header, but the file ends 0 bytes after it" },
		};
		for (const auto& c : cases) {
			EXPECT_EQ(refusal_of(c.file.data, format_5), c.refusal) << c.name;
		}
	}
}

namespace
{
	TEST(AddressLibGameFormat, BuildsBefore1_15_216HaveFormatTwoAndTheRestFormatFive)
	{
		const struct
		{
			REL::Version  game;
			std::uint32_t format;
		} cases[] = {
			{ { 1, 7, 23, 0 }, REL::database::format_2 },
			{ { 1, 14, 74, 0 }, REL::database::format_2 },
			{ { 1, 15, 215, 9 }, REL::database::format_2 },
			{ { 1, 15, 216, 0 }, REL::database::format_5 },
			{ { 1, 16, 0, 0 }, REL::database::format_5 },
			{ { 2, 0, 0, 0 }, REL::database::format_5 },
		};
		for (const auto& c : cases) {
			EXPECT_EQ(REL::database::format_of_game(c.game), c.format) << c.game.to_text();
		}
	}

	std::string game_format_refusal(std::uint32_t a_format, const REL::Version& a_game)
	{
		header_t header;
		header.format = a_format;
		header.game_version = a_game;
		try {
			REL::database::check_game_format(header, "D:\\Game\\versionlib.bin");
		} catch (const REL::database::format_error& e) {
			return e.what();
		}
		return {};
	}

	TEST(AddressLibGameFormat, FileOfTheOtherFormatIsRefusedNamingItsPathBuildAndBothFormats)
	{
		EXPECT_EQ(game_format_refusal(format_5, { 1, 14, 74, 0 }),
			"The address library file is of the wrong format for its game build: D:\\Game\\versionlib.bin\nIt is a format-5 file for game build 1.14.74.0, which uses format 2.\nDownload the Address Library for your game version again.");
		EXPECT_EQ(game_format_refusal(format_2, { 1, 15, 216, 0 }),
			"The address library file is of the wrong format for its game build: D:\\Game\\versionlib.bin\nIt is a format-2 file for game build 1.15.216.0, which uses format 5.\nDownload the Address Library for your game version again.");
		EXPECT_EQ(game_format_refusal(format_2, { 1, 14, 74, 0 }), "");
		EXPECT_EQ(game_format_refusal(format_5, { 1, 15, 216, 0 }), "");
	}
}
