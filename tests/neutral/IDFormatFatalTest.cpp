// Host build only: here the fatal path throws test::FatalReport. Under Wine the same
// reports end a child process (tests/id).
#include <gtest/gtest.h>

#include <string>

#include "AddressLibBytes.h"
#include "FatalReport.h"
#include "REL/ID.h"

namespace
{
	using test::Bytes;

	// The report a decode ends in, or "" when it ends without one.
	std::string fatal_message_of(std::span<const std::byte> a_bytes)
	{
		try {
			test::decode(a_bytes);
		} catch (const test::FatalReport& a_report) {
			EXPECT_TRUE(std::string_view{ a_report.where.file_name }.ends_with("REL/IDFormat.cpp")) << a_report.where.file_name;
			return a_report.message;
		}
		return {};
	}

	TEST(AddressLibDecodingFatal, FormatOtherThanTwoIsReportedBeforeAnythingElseIsRead)
	{
		for (const std::uint32_t format : { 0u, 1u, 3u, 0xFFFFFFFFu }) {
			// Only the format number: reading on would raise the stream failure instead.
			const auto bytes = Bytes{}.u32(format);
			EXPECT_EQ(fatal_message_of(bytes.data),
				"Unsupported address library format: " + std::to_string(format) +
					"\nCompiled IDDatabase version: 2\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.");
		}
	}

	TEST(AddressLibDecodingFatal, TypeWithBitThreeIsUnhandledBeforeItsOperandsAreRead)
	{
		for (const std::uint8_t type : { std::uint8_t{ 0x08 }, std::uint8_t{ 0x0F }, std::uint8_t{ 0x78 }, std::uint8_t{ 0xF8 } }) {
			auto bytes = Bytes::header(3).u8({ 0x11, 0x11, type });
			EXPECT_EQ(fatal_message_of(bytes.data), "unhandled type") << int{ type };
		}
	}

	TEST(AddressLibDecodingFatal, ScaledEntryWithAZeroOffsetUnitNamesTheEntry)
	{
		// Unscaled entries decode with a unit of 0; the third entry is the first scaled one.
		auto bytes = Bytes::header(3, 0).u8({ 0x11, 0x11, 0x91 });
		EXPECT_EQ(fatal_message_of(bytes.data), "offset unit is 0 but entry 2 is scaled");
	}
}
