// verify names byte positions through istream_t::position, also across buffer refills.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "REL/IDFormat.h"

namespace
{
	using REL::database::istream_t;

	// Hands out at most three bytes a read, so that every read below crosses a refill.
	class TrickleSource final : public istream_t::source_t
	{
	public:
		explicit TrickleSource(std::vector<std::byte> a_bytes) :
			_bytes(std::move(a_bytes))
		{}

		std::size_t read(std::byte* a_into, std::size_t a_size) override
		{
			// Three limits apply: what the caller asks for, what is left and three bytes. A
			// four-byte read therefore takes two calls, and at the end the count is 0.
			const auto count = std::min({ a_size, _bytes.size() - _at, std::size_t{ 3 } });
			std::copy_n(_bytes.begin() + static_cast<std::ptrdiff_t>(_at), count, a_into);
			_at += count;
			// The count tells the reader how far the buffer was filled; 0 stands for the end of
			// the source.
			return count;
		}

	private:
		std::vector<std::byte> _bytes;
		std::size_t            _at{ 0 };
	};

	std::vector<std::uint64_t> positions_after_reads(istream_t& a_in)
	{
		std::vector<std::uint64_t> positions{ a_in.position() };
		(void)a_in.read<std::uint32_t>();
		positions.push_back(a_in.position());
		(void)a_in.read<std::uint8_t>();
		positions.push_back(a_in.position());
		a_in.skip(10);
		positions.push_back(a_in.position());
		(void)a_in.read<std::uint64_t>();
		positions.push_back(a_in.position());
		return positions;
	}

	TEST(StreamPosition, CountsEveryByteReadOrPassedOverFromMemoryAndFromASource)
	{
		const std::vector<std::byte>     bytes(30, std::byte{ 0x5A });
		// From 0, a four-byte read ends at 4, a one-byte read at 5, the skip of ten at 15 and an
		// eight-byte read at 23. The 30 bytes reach past all of them, so no step meets the end.
		const std::vector<std::uint64_t> expected{ 0, 4, 5, 15, 23 };

		istream_t in_memory{ std::span<const std::byte>{ bytes } };
		EXPECT_EQ(positions_after_reads(in_memory), expected);

		istream_t from_source{ std::make_unique<TrickleSource>(bytes) };
		EXPECT_EQ(positions_after_reads(from_source), expected);
	}
}
