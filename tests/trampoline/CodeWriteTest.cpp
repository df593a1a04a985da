#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "SFSE/CodeWrite.h"

namespace
{
	constexpr std::size_t  line = 64;
	constexpr std::uint8_t background = 0xAA;

	// Where the bytes land within or across a cache line: the window of the locked store
	// must cover exactly them and put every other byte back as it was.
	TEST(LiveCodeWrite, WritesExactlyTheBytesWithinAndAcrossACacheLine)
	{
		alignas(line) std::array<std::uint8_t, 4 * line> buffer{};
		const std::array<std::uint8_t, 8>                bytes{ 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88 };
		for (const std::size_t offset : { 0, 1, 8, 30, 56, 57, 58, 59, 60, 61, 62, 63 }) {
			for (std::size_t count = 2; count <= bytes.size(); ++count) {
				SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(count) + " bytes");
				buffer.fill(background);
				const auto start = line + offset;
				SFSE::write_live_code(reinterpret_cast<std::uint64_t>(buffer.data() + start), std::span{ bytes }.first(count));

				std::vector<std::uint8_t> expected(buffer.size(), background);
				std::memcpy(expected.data() + start, bytes.data(), count);
				EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), expected);
			}
		}
	}
}
