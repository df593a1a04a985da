#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <stdexcept>

#include "AddressLibBytes.h"
#include "REL/IDFormat.h"
#include "addresslib/Encoder.h"

namespace
{
	using REL::database::entry_t;

	constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();

	addresslib::File worked_example_file()
	{
		return { { 1, 2, 3, 4 }, "abc", 8, { { 10, 0x100, 0x70 }, { 11, 0x124, 0x21 }, { 16, 0x138, 0xC2 }, { 14, 0x130, 0xB3 } } };
	}

	TEST(AddressLibEncoder, ReproducesTheWorkedExampleByteForByteWithItsModes)
	{
		EXPECT_EQ(addresslib::encode(worked_example_file()), test::worked_example());
	}

	struct TypeCase
	{
		entry_t       previous;
		entry_t       current;
		std::uint32_t unit;
		std::uint8_t  expected;
	};

	TEST(AddressLibEncoder, PicksTheModesWithTheSmallestOperands)
	{
		const TypeCase cases[] = {
			{ { 0, 0 }, { 1, 1 }, 1, 0x11 },                    // both next
			{ { 10, 0 }, { 15, 0x24 }, 1, 0x22 },               // a byte up each
			{ { 10, 0x30 }, { 8, 0x2F }, 1, 0x33 },             // a byte down each
			{ { 10, 0 }, { 10, 0 }, 1, 0x22 },                  // no step: a zero byte
			{ { 0, 0 }, { 0x1234, 0x100 }, 1, 0x44 },           // two bytes up each; mode 6 ties
			{ { 0x2000, 0 }, { 0x1000, 0 }, 1, 0x25 },          // two bytes down
			{ { 0x100000, 0 }, { 0xBEEF, 0 }, 1, 0x26 },        // far away, absolute two bytes
			{ { 0, 0 }, { 0xDEADBEEF, 0xDEADBEEF }, 1, 0x77 },  // absolute four bytes
			{ { 0, 0 }, { top, 1ull << 40 }, 0, 0x03 },         // one down, wrapping; offset needs eight
			{ { 0, 0 }, { 1, 0x800 }, 0x10, 0xA1 },             // scaled: 0x80 units fit a byte
			{ { 0, 0x100 }, { 1, 0x130 }, 8, 0x21 },            // a byte either way: unscaled
			{ { 0, 0 }, { 1, 0x801 }, 0x10, 0x41 },             // not a multiple: unscaled
			{ { 0, 0 }, { 1, 0x800 }, 0, 0x41 },                // no unit: unscaled
		};
		for (const auto& c : cases) {
			EXPECT_EQ(addresslib::smallest_type(c.previous, c.current, c.unit), c.expected)
				<< c.previous << " -> " << c.current << " unit " << c.unit;
		}
	}

	TEST(AddressLibEncoder, DefaultModesRoundTripThroughTheDecoder)
	{
		// Steps of every size and direction, so every mode and the wrapping are used.
		std::mt19937_64      random{ 11 };
		std::vector<entry_t> entries;
		entry_t              previous{};
		for (int i = 0; i < 20000; ++i) {
			const auto width = random() % 9;
			const auto step = width == 8 ? random() : random() % (std::uint64_t{ 1 } << (8 * width));
			const auto down = random() % 4 == 0;
			previous.id = down ? previous.id - step : previous.id + step;
			previous.offset = (random() % 2 == 0) ? previous.offset + (random() % 0x4000) * 8 : random() % 0x100000000;
			entries.push_back(previous);
		}
		for (const std::uint32_t unit : { 0u, 1u, 8u, 0xFFFFFFFFu }) {
			const auto bytes = addresslib::encode(entries, { 1, 10, 0, 0 }, "round trip", unit);
			const auto decoded = test::decode(bytes);
			EXPECT_EQ(decoded.header.offset_unit, unit);
			EXPECT_EQ(decoded.table, entries) << "unit " << unit;
		}
	}

	TEST(AddressLibEncoder, RefusesTypesThatCannotExpressTheirEntry)
	{
		const struct
		{
			entry_t       entry;
			std::uint8_t  type;
			std::uint32_t unit;
		} cases[] = {
			{ { 2, 0 }, 0x11, 8 },    // mode 1 needs a step of one
			{ { 256, 0 }, 0x02, 8 },  // a byte up cannot reach 256
			{ { 0x10000, 0 }, 0x06, 8 },
			{ { 1, 0 }, 0x09, 8 },  // bit 3
			{ { 1, 9 }, 0x81, 8 },  // 9 is no multiple of 8
			{ { 1, 8 }, 0x81, 0 },  // no unit
		};
		for (const auto& c : cases) {
			addresslib::File file{ { 1, 2, 3, 4 }, "", c.unit, { { c.entry.id, c.entry.offset, c.type } } };
			EXPECT_THROW((void)addresslib::encode(file), std::invalid_argument) << int{ c.type };
		}
	}

	TEST(AddressLibEncoderFormatFive, WritesTheHeaderAndTheSlotsAsTheReaderReadsThem)
	{
		const std::vector<entry_t> pairs{ { 3, 0x1070 }, { 1, 0x1000 }, { 5, 0xFFFFFFFF } };
		const auto                 slots = addresslib::slots_for(pairs);
		EXPECT_EQ(slots, (std::vector<std::uint32_t>{ 0, 0x1000, 0, 0x1070, 0, 0xFFFFFFFF }));

		const auto bytes = addresslib::encode(addresslib::SlotFile{ { 1, 15, 216, 0 }, "Starfield.exe", slots });
		auto       expected = test::format_5_header(6);
		for (const auto slot : slots) {
			expected.u32(slot);
		}
		EXPECT_EQ(bytes, expected.data);
		EXPECT_TRUE(addresslib::slots_for({}).empty());
	}

	TEST(AddressLibEncoderFormatFive, RefusesWhatNoSlotOrLabelCanHold)
	{
		const struct
		{
			const char*          name;
			std::vector<entry_t> pairs;
		} pair_cases[] = {
			{ "ID 0", { { 0, 0x1000 } } },
			{ "offset 0", { { 1, 0 } } },
			{ "offset past 32 bits", { { 1, 0x1'0000'0000 } } },
			{ "an ID twice", { { 2, 0x1000 }, { 2, 0x2000 } } },
			{ "past the last slot", { { 0xFFFF'FFFF, 0x1000 } } },
		};
		for (const auto& c : pair_cases) {
			EXPECT_THROW((void)addresslib::slots_for(c.pairs), std::invalid_argument) << c.name;
		}
		// The 64-byte field must keep a 0, which ends the text; bytes after it are kept.
		for (const auto& label : { std::string(64, 'a'), std::string(65, '\0') }) {
			EXPECT_THROW((void)addresslib::encode(addresslib::SlotFile{ {}, label, {} }), std::invalid_argument) << label.size();
		}
		for (const auto& label : { std::string(63, 'a'), std::string{ "a\0b", 3 }, std::string(63, 'a') + '\0' }) {
			const auto bytes = addresslib::encode(addresslib::SlotFile{ {}, label, {} });
			EXPECT_TRUE(std::equal(label.begin(), label.end(), bytes.begin() + 0x14, [](char a_char, std::byte a_byte) { return static_cast<std::byte>(a_char) == a_byte; })) << label.size();
		}
	}
}
