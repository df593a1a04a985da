#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SFSE/CodeWrite.h"

namespace
{
	constexpr std::size_t  line = 64;
	constexpr std::uint8_t background = 0xAA;

	using bytes_t = std::vector<std::uint8_t>;

	// Where the bytes land within or across a cache line, short or long: every byte ends as
	// written, and every other byte is put back as it was.
	TEST(LiveCodeWrite, WritesExactlyTheBytesWithinAndAcrossACacheLine)
	{
		alignas(line) std::array<std::uint8_t, 4 * line> buffer{};
		const std::array<std::uint8_t, 16>               bytes{ 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76 };
		for (const std::size_t offset : { 0, 1, 8, 30, 56, 57, 58, 59, 60, 61, 62, 63 }) {
			for (std::size_t count = 1; count <= bytes.size(); ++count) {
				SCOPED_TRACE("offset " + std::to_string(offset) + ", " + std::to_string(count) + " bytes");
				buffer.fill(background);
				const auto start = line + offset;
				SFSE::write_live_code(reinterpret_cast<std::uint64_t>(buffer.data() + start), std::span{ bytes }.first(count));

				bytes_t expected(buffer.size(), background);
				std::memcpy(expected.data() + start, bytes.data(), count);
				EXPECT_EQ(bytes_t(buffer.begin(), buffer.end()), expected);
			}
		}
	}

	// A call that changes its target keeps its opcode. Where the bytes that change lie in
	// one cache line, the opcode must never be seen as anything else, not even for a
	// moment, by a thread that reads it meanwhile: at a line's last byte, a step through a
	// jump to itself would show there, and a processor running the code could take that
	// jump with the old displacement after it, into whatever lies near.
	TEST(LiveCodeWrite, ByteThatStaysIsNeverSeenChangingWhileTheOthersDo)
	{
		constexpr std::uint8_t                               call = 0xE8;
		constexpr std::array<std::array<std::uint8_t, 5>, 2> calls{ { { call, 0x69, 0x5A, 0x4B, 0x3C }, { call, 0x71, 0x87, 0x96, 0xA5 } } };
		constexpr int                                        rewrites = 2000;
		for (const std::size_t offset : { 0, 59, 63 }) {
			SCOPED_TRACE("offset " + std::to_string(offset));
			alignas(line) std::array<std::uint8_t, 4 * line> buffer{};
			const auto                                       site = buffer.data() + line + offset;
			std::memcpy(site, calls[0].data(), calls[0].size());

			std::atomic<bool> stop{ false };
			std::atomic<int>  other_opcodes{ 0 };
			std::thread       reader{ [&] {
				const std::atomic_ref<std::uint8_t>opcode{ *site };
				while (!stop.load(std::memory_order_relaxed)) {
					if (opcode.load(std::memory_order_relaxed) != call) {
						other_opcodes.fetch_add(1, std::memory_order_relaxed);
					}
				}
			} };
			for (int i = 0; i < rewrites; ++i) {
				SFSE::write_live_code(reinterpret_cast<std::uint64_t>(site), calls[(i + 1) % 2]);
			}
			stop = true;
			reader.join();
			EXPECT_EQ(other_opcodes.load(), 0);
			EXPECT_EQ(bytes_t(site, site + 5), bytes_t(calls[0].begin(), calls[0].end()));
		}
	}
}
