// Arbitrary bytes as an address-library file of either format: the header, then the
// entries and the sort, or the slots. Every input must end in a refusal, a stream failure,
// a sorted table or the slots; anything else (a crash, a sanitizer report, another
// exception) is a finding.
// Each input is decoded twice, from memory and through the buffered source in
// pieces, and both must end alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ios>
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

	// Every entry takes at least its type byte and every slot four bytes, so a file cannot
	// fill more of them than it has bytes: with one more than that, reading ends exactly
	// where a table of the announced size would end, and a huge count costs no huge table.
	std::size_t room_for(std::uint32_t a_count, std::size_t a_file_size)
	{
		return std::min<std::size_t>(a_count, a_file_size + 1);
	}

	void decode_entries(istream_t& a_in, const header_t& a_header, std::size_t a_file_size, Outcome& a_outcome)
	{
		a_outcome.table.resize(room_for(a_header.entry_count, a_file_size));
		REL::database::unpack_entries(a_in, a_header, a_outcome.table);
		if (a_outcome.table.size() != a_header.entry_count) {
			finding();  // the slots cannot all have been filled
		}
		REL::database::sort_by_id(a_outcome.table);
		if (!std::ranges::is_sorted(a_outcome.table, {}, &entry_t::id)) {
			finding();
		}
	}

	void read_slots(istream_t& a_in, const header_t& a_header, std::size_t a_file_size, Outcome& a_outcome)
	{
		a_outcome.slots.resize(room_for(a_header.entry_count, a_file_size / sizeof(std::uint32_t)));
		REL::database::read_slots(a_in, a_header, a_outcome.slots);
		if (a_outcome.slots.size() != a_header.entry_count) {
			finding();
		}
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
			if (header.format == REL::database::format_5) {
				read_slots(a_in, header, a_file_size, outcome);
			} else {
				decode_entries(a_in, header, a_file_size, outcome);
			}
		} catch (const REL::database::format_error& a_error) {
			outcome = { Outcome::kind::refused, a_error.what(), {}, {} };
		} catch (const std::ios_base::failure&) {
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
