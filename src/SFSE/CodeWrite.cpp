/*
 * Replaces live code bytes by the least intrusive route that their position allows.
 * write_live_code first narrows the change to the run that differs, then picks one atomic store of
 * that run, one store of the whole across two lines, or the held rewrite. Each atomic store goes
 * through store_at_once, which merges the new bytes into an 8-byte window; hold_and_write uses it
 * before and after a plain copy, with processors serialised in between.
 */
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

		bool fits_one_store(std::uint64_t a_address, std::size_t a_count)
		{
			return a_count <= window_size && within_one_line(a_address, a_count);
		}

		// The 8 bytes one locked store goes through: inside the cache line of the bytes
		// when they lie in one, else ending with them (a split lock, the only way).
		std::uint64_t window_for(std::uint64_t a_address, std::size_t a_count)
		{
			// For 2 bytes at 63 the window starts at 57 and ends with byte 64.
			if (!within_one_line(a_address, a_count)) {
				return a_address + a_count - window_size;
			}
			// The last start whose 8 bytes stay in the line: for 2 bytes at 60 it is 56, so the
			// window covers 56 to 63; for an address of 10 the window starts at 10 itself.
			const auto last_in_line = (a_address / cache_line + 1) * cache_line - window_size;
			return std::min(a_address, last_in_line);
		}

		// Takes at most 8 bytes; more would not fit in the window.
		void store_at_once(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
		{
			const auto    start = window_for(a_address, a_bytes.size());
			const auto    target = reinterpret_cast<void*>(start);
			std::uint64_t expected;
			// Only a first guess at the window's content: if it is stale, the exchange fails and
			// nothing is stored.
			std::memcpy(&expected, target, window_size);
			std::uint64_t desired;
			do {
				// Rebuilt on each try, so neighbouring bytes changed meanwhile are kept; this
				// relies on a failed exchange refreshing expected.
				desired = expected;
				std::memcpy(reinterpret_cast<std::uint8_t*>(&desired) + (a_address - start), a_bytes.data(), a_bytes.size());
			} while (!support::compare_exchange_unaligned_8(target, expected, desired));
		}

		struct Run
		{
			std::size_t first;
			std::size_t count;
		};

		// The bytes of a_bytes that differ from the code at a_address, first to last.
		Run changed_run(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
		{
			const auto* code = reinterpret_cast<const std::uint8_t*>(a_address);
			std::size_t first = 0;
			while (first < a_bytes.size() && code[first] == a_bytes[first]) {
				++first;
			}
			std::size_t end = a_bytes.size();
			while (end > first && code[end - 1] == a_bytes[end - 1]) {
				--end;
			}
			return { first, end - first };
		}

		// Needs at least two bytes, since the sizes below subtract the jump's length. A single
		// byte never gets here: it fits one store.
		void hold_and_write(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
		{
			store_at_once(a_address, jump_to_self);
			serialise_processors();
			std::memcpy(reinterpret_cast<void*>(a_address + jump_to_self.size()), a_bytes.data() + jump_to_self.size(), a_bytes.size() - jump_to_self.size());
			serialise_processors();
			store_at_once(a_address, a_bytes.first(jump_to_self.size()));
		}
	}

	void write_live_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
	{
		const auto run = changed_run(a_address, a_bytes);
		if (run.count == 0) {
			return;
		}
		const auto run_address = a_address + run.first;
		if (fits_one_store(run_address, run.count)) {
			store_at_once(run_address, a_bytes.subspan(run.first, run.count));
		} else if (a_bytes.size() <= window_size && !within_one_line(a_address, jump_to_self.size())) {
			// The whole of a_bytes goes in, not just the run, as it fits the 8-byte window.
			store_at_once(a_address, a_bytes);
		} else {
			// All bytes are passed, because the jump overwrites the first two even when they were
			// not part of the change.
			hold_and_write(a_address, a_bytes);
		}
	}
}
