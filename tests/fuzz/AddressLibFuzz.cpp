// Arbitrary bytes as an address-library file of either format: the header, its count held
// against the bytes left, then the entries and the sort, or the slots. Every input must
// end in a refusal, a stream failure, a sorted table or the slots; anything else (a crash,
// a sanitizer report, another exception) is a finding.
// Each input is decoded twice, from memory and through the buffered source in
// pieces, and both must end alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "REL/IDFormat.h"

namespace
{
	using REL::database::entry_t;
	using REL::database::header_t;
	using REL::database::istream_t;

	struct Outcome
	{
		enum class kind
		{
			decoded,
			refused,
			stream_failure
		};

		kind                       ending{ kind::decoded };
		std::string                message;
		std::vector<entry_t>       table;
		std::vector<std::uint32_t> slots;

		friend bool operator==(const Outcome&, const Outcome&) = default;
	};

	// Hands out the bytes in pieces of 1 to 13 bytes, so that reads cross refills.
	class PiecewiseSource final : public istream_t::source_t
	{
	public:
		explicit PiecewiseSource(std::span<const std::byte> a_bytes) :
			_rest(a_bytes)
		{}

		std::size_t read(std::byte* a_into, std::size_t a_size) override
		{
			const auto count = std::min({ a_size, _rest.size(), _piece++ % 13 + 1 });
			std::copy_n(_rest.begin(), count, a_into);
			_rest = _rest.subspan(count);
			return count;
		}

	private:
		std::span<const std::byte> _rest;
		std::size_t                _piece{ 0 };
	};

	[[noreturn]] void finding()
	{
		std::abort();
	}

	// The table has the header's size, which check_count has held against the bytes left:
	// a count that the file cannot meet must have been refused, or it shows as a huge table.
	void decode_entries(istream_t& a_in, const header_t& a_header, Outcome& a_outcome)
	{
		a_outcome.table.resize(a_header.entry_count);
		REL::database::unpack_entries(a_in, a_header, a_outcome.table);
		REL::database::sort_by_id(a_outcome.table);
		if (!std::ranges::is_sorted(a_outcome.table, {}, &entry_t::id)) {
			finding();
		}
	}

	void read_slots(istream_t& a_in, const header_t& a_header, Outcome& a_outcome)
	{
		a_outcome.slots.resize(a_header.entry_count);
		REL::database::read_slots(a_in, a_header, a_outcome.slots);
	}

	Outcome decode(istream_t& a_in, std::size_t a_file_size)
	{
		Outcome outcome;
		try {
			header_t header;
			header.read(a_in, header_t::either_format);
			if (header.label.size() >= header_t::format_5_label_size) {
				finding();
			}
			REL::database::check_count(header, a_file_size - a_in.position(), "the input");
			if (header.format == REL::database::format_5) {
				read_slots(a_in, header, outcome);
			} else {
				decode_entries(a_in, header, outcome);
			}
		} catch (const REL::database::format_error& a_error) {
			outcome = { Outcome::kind::refused, a_error.what(), {}, {} };
		} catch (const REL::database::read_error&) {
			outcome = { Outcome::kind::stream_failure, {}, {}, {} };
		}
		return outcome;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	const std::span bytes{ reinterpret_cast<const std::byte*>(a_data), a_size };

	istream_t  from_memory{ bytes };
	const auto expected = decode(from_memory, a_size);

	istream_t buffered{ std::make_unique<PiecewiseSource>(bytes) };
	if (decode(buffered, a_size) != expected) {
		finding();
	}
	return 0;
}
