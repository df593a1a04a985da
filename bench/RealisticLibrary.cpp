/*
 * Generates address-library entries from a fixed-seed random sequence and encodes them into bytes
 * for benchmarks. One Shape supplies the draws for both passes: the first lays out ascending
 * entries, the second swaps some neighbouring IDs. The number and order of draws therefore decide
 * the output, and an added or reordered draw changes the generated file.
 */
#include "RealisticLibrary.h"

#include <optional>
#include <random>
#include <utility>

#include "addresslib/Encoder.h"

namespace bench
{
	namespace
	{
		// Per mille of entries, and the steps between neighbours.
		constexpr unsigned per_mille = 1000;
		constexpr unsigned swapped_pairs = 2;       // out of ID order with the one before
		constexpr unsigned absolute_entries = 5;    // absolute 32-bit ID and offset
		constexpr unsigned absolute64_entries = 1;  // absolute 64-bit ID, 32-bit offset
		constexpr unsigned unit_deltas = 700;       // offset delta on the unit
		constexpr unsigned id_next = 700;           // ID step of one
		// Cumulative on the same draw as id_next: 0 to 699 step by one, 700 to 989 by 2 to 255,
		// and 990 to 999 by 256 to 60000.
		constexpr unsigned id_small = 990;          // else a step under 256, else under 2^16

		constexpr std::uint8_t absolute32_type = 0x77;
		constexpr std::uint8_t absolute64_id_type = 0x70;

		constexpr std::uint64_t first_id = 1;
		constexpr std::uint64_t first_offset = 0x1000;
		constexpr std::uint32_t seed = 20240601;

		class Shape
		{
		public:
			unsigned draw() { return _per_mille(_random); }

			std::uint64_t id_step()
			{
				const auto pick = draw();
				if (pick < id_next) {
					return 1;
				}
				return pick < id_small ? std::uniform_int_distribution<std::uint64_t>{ 2, 255 }(_random) : std::uniform_int_distribution<std::uint64_t>{ 256, 60000 }(_random);
			}

			std::uint64_t offset_delta()
			{
				if (draw() < unit_deltas) {
					return offset_unit * std::uniform_int_distribution<std::uint64_t>{ 1, 32 }(_random);
				}
				return std::uniform_int_distribution<std::uint64_t>{ 1, 600 }(_random);
			}

			std::optional<std::uint8_t> forced_type()
			{
				const auto pick = draw();
				if (pick < absolute64_entries) {
					return absolute64_id_type;
				}
				// The bands stack on one draw: 0 took the 64-bit ID above, 1 to 5 land here, and
				// the rest force no type.
				if (pick < absolute64_entries + absolute_entries) {
					return absolute32_type;
				}
				return std::nullopt;
			}

		private:
			std::mt19937                            _random{ seed };
			std::uniform_int_distribution<unsigned> _per_mille{ 0, per_mille - 1 };
		};
	}

	std::vector<std::byte> realistic_library(std::size_t a_count, REL::Version a_version)
	{
		addresslib::File file{ a_version, "bench", offset_unit, {} };
		file.entries.reserve(a_count);
		Shape         shape;
		std::uint64_t id = first_id;
		std::uint64_t offset = first_offset;
		for (std::size_t i = 0; i < a_count; ++i) {
			file.entries.push_back({ id, offset, shape.forced_type() });
			id += shape.id_step();
			offset += shape.offset_delta();
		}
		// Only the IDs trade places, so offsets stay ascending. Starting at 1 gives each entry a
		// predecessor and skips lists of none or one.
		for (std::size_t i = 1; i < a_count; ++i) {
			if (shape.draw() < swapped_pairs) {
				std::swap(file.entries[i - 1].id, file.entries[i].id);
			}
		}
		return addresslib::encode(file);
	}

	REL::Version version_for(std::size_t a_count) noexcept
	{
		constexpr std::uint16_t bench_major = 7;
		constexpr std::uint16_t bench_minor = 77;
		// The count is split because each field holds 16 bits: 123456 entries give 7.77.12.3456.
		return { bench_major, bench_minor, static_cast<std::uint16_t>(a_count / 10000), static_cast<std::uint16_t>(a_count % 10000) };
	}
}
