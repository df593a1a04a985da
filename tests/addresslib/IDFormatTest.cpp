#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "AddressLibBytes.h"
#include "REL/IDFormat.h"

namespace
{
	using REL::database::entry_t;
	using REL::database::istream_t;
	using test::Bytes;

	constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

	TEST(AddressLibDecoding, WorkedExampleDecodesInFileOrderAndSortsById)
	{
		auto decoded = test::decode(test::worked_example());

		EXPECT_EQ(decoded.header.game_version, (REL::Version{ 1, 2, 3, 4 }));
		EXPECT_STREQ(decoded.header.label.data(), "abc");
		EXPECT_EQ(decoded.header.offset_unit, 8u);
		EXPECT_EQ(decoded.table, (std::vector<entry_t>{ { 10, 0x100 }, { 11, 0x124 }, { 16, 0x138 }, { 14, 0x130 } }));

		REL::database::sort_by_id(decoded.table);
		EXPECT_EQ(decoded.table, (std::vector<entry_t>{ { 10, 0x100 }, { 11, 0x124 }, { 14, 0x130 }, { 16, 0x138 } }));
	}

	// One mode applied after an entry that set the previous value, for the ID and for the offset.
	struct ModeCase
	{
		std::uint8_t                        mode;
		std::uint64_t                       previous;
		std::initializer_list<std::uint8_t> operand;
		std::uint64_t                       expected;
	};

	const ModeCase mode_cases[] = {
		{ 0, 1000, { 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11 }, 0x1122334455667788 },
		{ 1, 1000, {}, 1001 },
		{ 1, top, {}, 0 },
		{ 2, 1000, { 0xFF }, 1255 },
		{ 2, top, { 0x02 }, 1 },
		{ 3, 1000, { 0x10 }, 984 },
		{ 3, 1, { 0x02 }, top },
		{ 4, 1000, { 0x34, 0x12 }, 1000 + 0x1234 },
		{ 5, 1000, { 0x00, 0x01 }, 1000 - 0x100 },
		{ 5, 1, { 0x02, 0x01 }, top - 0x100 },
		{ 6, 1000, { 0xEF, 0xBE }, 0xBEEF },
		{ 7, 1000, { 0xEF, 0xBE, 0xAD, 0xDE }, 0xDEADBEEF },
	};

	TEST(AddressLibDecoding, EveryModeGivesItsValueForIdsAndOffsets)
	{
		for (const auto& c : mode_cases) {
			SCOPED_TRACE(testing::Message() << "mode " << int{ c.mode } << " after " << c.previous);

			auto ids = Bytes::header(2).u8({ 0x00 }).u64(c.previous).u64(0);
			ids.u8({ static_cast<std::uint8_t>(c.mode | 0x10) }).u8(c.operand);
			EXPECT_EQ(test::decode(ids.data).table[1], (entry_t{ c.expected, 1 }));

			auto offsets = Bytes::header(2).u8({ 0x00 }).u64(0).u64(c.previous);
			offsets.u8({ static_cast<std::uint8_t>(0x01 | (c.mode << 4)) }).u8(c.operand);
			EXPECT_EQ(test::decode(offsets.data).table[1], (entry_t{ 1, c.expected }));
		}
	}

	TEST(AddressLibDecoding, ScaledBitMultipliesAbsoluteModesAndDropsTheRemainderOfRelativeOnes)
	{
		// Mode 0 scaled: 0x10 x 8; then mode 6 scaled: 0x1234 x 8.
		const auto absolute = Bytes::header(2, 8).u8({ 0x80 }).u64(5).u64(0x10).u8({ 0xE1, 0x34, 0x12 });
		// Offset 0x12F unscaled; then mode 2 scaled: 0x12F / 8 = 0x25, + 1, x 8.
		const auto relative = Bytes::header(2, 8).u8({ 0x70 }).u64(1).u32(0x12F).u8({ 0xA1, 0x01 });
		// (2^61 + 1) x 8 wraps to 8.
		const auto wrapping = Bytes::header(1, 8).u8({ 0x80 }).u64(1).u64((std::uint64_t{ 1 } << 61) + 1);

		EXPECT_EQ(test::decode(absolute.data).table, (std::vector<entry_t>{ { 5, 0x80 }, { 6, 0x1234 * 8 } }));
		EXPECT_EQ(test::decode(relative.data).table[1], (entry_t{ 2, 0x130 }));
		EXPECT_EQ(test::decode(wrapping.data).table[0], (entry_t{ 1, 8 }));
	}

	TEST(AddressLibDecoding, HeaderKeepsLowVersionHalvesAndAtMostNineteenLabelBytes)
	{
		auto bytes = Bytes{}.u32(2).u32(0x10002).u32(0xFFFF0001).u32(7).u32(0);
		bytes.u32(25).text("abcdefghijklmnopqrstuvwxy").u32(16).u32(0);
		const auto decoded = test::decode(bytes.data);

		EXPECT_EQ(decoded.header.game_version, (REL::Version{ 2, 1, 7, 0 }));
		EXPECT_EQ(std::string(decoded.header.label.data()), "abcdefghijklmnopqrs");
		// The rest of the label was passed over, not read as the following fields.
		EXPECT_EQ(decoded.header.offset_unit, 16u);
		EXPECT_EQ(decoded.header.entry_count, 0u);

		for (const std::string_view label : { "", "a", "abcdefghijklmnopqrs", "abcdefghijklmnopqrst" }) {
			const auto header = test::decode(Bytes::header(0, 3, label).data).header;
			EXPECT_EQ(std::string(header.label.data()), label.substr(0, 19));
			EXPECT_EQ(header.offset_unit, 3u) << label;
		}
	}

	TEST(AddressLibDecoding, ZeroEntriesReadNothingAfterTheHeader)
	{
		const auto bytes = Bytes::header(0);
		const auto decoded = test::decode(bytes.data);
		EXPECT_TRUE(decoded.table.empty());
	}

	TEST(AddressLibDecoding, EveryCutRaisesTheStreamFailureAndDecodesNothingPastIt)
	{
		const auto        file = test::worked_example();
		const auto        expected = test::decode(file).table;
		const std::size_t entry_ends[] = { 48, 50, 54, 57 };
		for (std::size_t length = 0; length < file.size(); ++length) {
			SCOPED_TRACE(length);
			istream_t               in{ std::span{ file }.first(length) };
			REL::database::header_t header;
			std::vector<entry_t>    table(4, entry_t{ 99, 99 });
			EXPECT_THROW(
				{
					header.read(in, REL::database::format_2);
					REL::database::unpack_entries(in, header, table);
				},
				REL::database::read_error);

			const auto complete = static_cast<std::size_t>(std::ranges::count_if(entry_ends, [&](std::size_t a_end) { return a_end <= length; }));
			for (std::size_t slot = 0; slot < table.size(); ++slot) {
				EXPECT_EQ(table[slot], (slot < complete ? expected[slot] : entry_t{ 99, 99 })) << "slot " << slot;
			}
		}
	}

	TEST(AddressLibDecoding, BytesAfterTheLastEntryAreIgnored)
	{
		auto       file = test::worked_example();
		const auto expected = test::decode(file).table;
		file.insert(file.end(), { std::byte{ 0x08 }, std::byte{ 0xFF } });
		EXPECT_EQ(test::decode(file).table, expected);
	}

	TEST(AddressLibSorting, ComparesIdsAsUnsignedAndKeepsDuplicates)
	{
		const std::uint64_t  high = std::uint64_t{ 1 } << 63;
		std::vector<entry_t> table{ { high, 1 }, { 5, 2 }, { top, 3 }, { high - 1, 4 }, { 5, 5 }, { 0, 6 } };
		REL::database::sort_by_id(table);

		std::vector<std::uint64_t> ids;
		std::ranges::transform(table, std::back_inserter(ids), &entry_t::id);
		EXPECT_EQ(ids, (std::vector<std::uint64_t>{ 0, 5, 5, high - 1, high, top }));
		EXPECT_TRUE((table[1].offset == 2 && table[2].offset == 5) || (table[1].offset == 5 && table[2].offset == 2));
	}

	// Hands out the file in pieces of 1 to 7 bytes, so that every field crosses refills.
	class TricklingSource : public istream_t::source_t
	{
	public:
		explicit TricklingSource(std::vector<std::byte> a_bytes) :
			_bytes(std::move(a_bytes))
		{}

		std::size_t read(std::byte* a_into, std::size_t a_size) override
		{
			const auto count = std::min({ a_size, _bytes.size() - _position, _piece++ % 7 + 1 });
			std::copy_n(_bytes.begin() + static_cast<std::ptrdiff_t>(_position), count, a_into);
			_position += count;
			return count;
		}

	private:
		std::vector<std::byte> _bytes;
		std::size_t            _position{ 0 };
		std::size_t            _piece{ 0 };
	};

	TEST(AddressLibStream, BufferedReadsAcrossRefillsMatchReadsFromMemory)
	{
		// Large enough for several full buffers, with operands of every width.
		std::mt19937_64 random{ 7 };
		const auto      count = 40000u;
		auto            bytes = Bytes::header(count, 4, "a label longer than nineteen bytes");
		for (std::uint32_t i = 0; i < count; ++i) {
			bytes.u8({ 0x70 }).u64(random()).u32(static_cast<std::uint32_t>(random()));
		}
		const auto expected = test::decode(bytes.data);

		istream_t  trickling{ std::make_unique<TricklingSource>(bytes.data) };
		const auto via_source = test::decode(trickling);
		EXPECT_EQ(via_source.table, expected.table);
		EXPECT_STREQ(via_source.header.label.data(), expected.header.label.data());

		auto cut = bytes.data;
		cut.pop_back();
		istream_t short_source{ std::make_unique<TricklingSource>(cut) };
		EXPECT_THROW(test::decode(short_source), REL::database::read_error);
	}

	TEST(AddressLibFormatFive, HeaderKeepsTheLabelToItsFirstZeroAndSlotsReadInPlace)
	{
		auto bytes = test::format_5_header(3, std::string_view{ "Starfield.exe\0junk", 18 }).u32(0).u32(0x1000).u32(0x84410FC);
		bytes.u32(0xDEAD);  // after the table: ignored

		istream_t               in{ bytes.data };
		REL::database::header_t header;
		header.read(in, REL::database::format_5);
		std::vector<std::uint32_t> slots(header.entry_count);
		REL::database::read_slots(in, header, slots);

		EXPECT_EQ(header.format, 5u);
		EXPECT_EQ(header.game_version, (REL::Version{ 1, 15, 216, 0 }));
		EXPECT_EQ(header.label, "Starfield.exe");
		EXPECT_EQ(header.offset_unit, 0u);
		EXPECT_EQ(slots, (std::vector<std::uint32_t>{ 0, 0x1000, 0x84410FC }));
		EXPECT_EQ(in.position(), REL::database::header_t::format_5_size + 12);
	}

	TEST(AddressLibFormatFive, SlotsAcrossRefillsMatchSlotsFromMemory)
	{
		// Several buffers of slots, after a header that the trickling source splits.
		const auto count = 3 * static_cast<std::uint32_t>(istream_t::buffer_size / sizeof(std::uint32_t)) + 7;
		auto       bytes = test::format_5_header(count);
		for (std::uint32_t i = 0; i < count; ++i) {
			bytes.u32(i * 16);
		}
		istream_t               trickling{ std::make_unique<TricklingSource>(bytes.data) };
		REL::database::header_t header;
		header.read(trickling, REL::database::format_5);
		(void)trickling.read<std::uint32_t>();  // slot 0, so that the rest starts inside the buffer
		std::vector<std::uint32_t> slots(count - 1);
		REL::database::read_slots(trickling, header, slots);

		EXPECT_EQ(slots.front(), 16u);
		EXPECT_EQ(slots.back(), (count - 1) * 16);
		EXPECT_TRUE(std::ranges::adjacent_find(slots, [](std::uint32_t a_slot, std::uint32_t a_next) { return a_next != a_slot + 16; }) == slots.end());
		EXPECT_EQ(trickling.position(), bytes.data.size());
	}
}
