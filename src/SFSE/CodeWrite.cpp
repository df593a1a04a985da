#include "SFSE/CodeWrite.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "SFSE/Serialise.h"
#include "support/Compiler.h"

namespace SFSE
{
	namespace
	{
		constexpr std::uint64_t               cache_line = 64;
		constexpr std::uint64_t               window_size = sizeof(std::uint64_t);
		constexpr std::array<std::uint8_t, 2> jump_to_self{ 0xEB, 0xFE };

		bool within_one_line(std::uint64_t a_address, std::size_t a_count)
		{
			return a_address / cache_line == (a_address + a_count - 1) / cache_line;
		}

		// The 8 bytes one locked store goes through: inside the cache line of the bytes
		// when they lie in one, else ending with them (a split lock, the only way).
		std::uint64_t window_for(std::uint64_t a_address, std::size_t a_count)
		{
			if (!within_one_line(a_address, a_count)) {
				return a_address + a_count - window_size;
			}
			const auto last_in_line = (a_address / cache_line + 1) * cache_line - window_size;
			return std::min(a_address, last_in_line);
		}

		void store_at_once(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
		{
			const auto    start = window_for(a_address, a_bytes.size());
			const auto    target = reinterpret_cast<void*>(start);
			std::uint64_t expected;
			std::memcpy(&expected, target, window_size);
			std::uint64_t desired;
			do {
				desired = expected;
				std::memcpy(reinterpret_cast<std::uint8_t*>(&desired) + (a_address - start), a_bytes.data(), a_bytes.size());
			} while (!support::compare_exchange_unaligned_8(target, expected, desired));
		}
	}

	void write_live_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
	{
		if (within_one_line(a_address, a_bytes.size())) {
			store_at_once(a_address, a_bytes);
			return;
		}
		store_at_once(a_address, jump_to_self);
		serialise_processors();
		std::memcpy(reinterpret_cast<void*>(a_address + jump_to_self.size()), a_bytes.data() + jump_to_self.size(), a_bytes.size() - jump_to_self.size());
		serialise_processors();
		store_at_once(a_address, a_bytes.first(jump_to_self.size()));
	}
}
