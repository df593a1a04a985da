// Arbitrary bytes as an address-library file: the header, then the entries, then the
// sort. Every input must end in a fatal report, a stream failure or a sorted table;
// anything else (a crash, a sanitizer report, another exception) is a finding.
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

#include "FatalReport.h"
#include "REL/ID.h"

namespace
{
	using REL::database::entry_t;
	using REL::database::istream_t;

	struct Outcome
	{
		enum class kind
		{
			decoded,
			fatal,
			stream_failure
		};

		kind                 ending{ kind::decoded };
		std::string          message;
		std::vector<entry_t> table;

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

	// Every entry takes at least its type byte, so a file cannot fill more slots than it
	// has bytes: with one slot more than that, decoding ends exactly where a table of
	// the announced size would end, and a huge count costs no huge table.
	std::size_t slots_for(std::uint32_t a_entryCount, std::size_t a_fileSize)
	{
		return std::min<std::size_t>(a_entryCount, a_fileSize + 1);
	}

	Outcome decode(istream_t& a_in, std::size_t a_fileSize)
	{
		Outcome outcome;
		try {
			REL::database::header_t header;
			header.read(a_in);
			if (header.label.back() != '\0') {
				finding();
			}
			outcome.table.resize(slots_for(header.entry_count, a_fileSize));
			REL::database::unpack_entries(a_in, header, outcome.table);
			if (outcome.table.size() != header.entry_count) {
				finding();  // the slots cannot all have been filled
			}
			REL::database::sort_by_id(outcome.table);
			if (!std::ranges::is_sorted(outcome.table, {}, &entry_t::id)) {
				finding();
			}
		} catch (const test::FatalReport& a_report) {
			outcome = { Outcome::kind::fatal, a_report.message, {} };
		} catch (const std::ios_base::failure&) {
			outcome = { Outcome::kind::stream_failure, {}, {} };
		}
		return outcome;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* a_data, std::size_t a_size)
{
	const std::span bytes{ reinterpret_cast<const std::byte*>(a_data), a_size };

	istream_t  fromMemory{ bytes };
	const auto expected = decode(fromMemory, a_size);

	istream_t buffered{ std::make_unique<PiecewiseSource>(bytes) };
	if (decode(buffered, a_size) != expected) {
		finding();
	}
	return 0;
}
