// The real address-library files through the reader, against the facts that an
// independent reader measured on them, and the encoder against the real layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "AddressLibBytes.h"
#include "REL/IDFormat.h"
#include "Samples.h"
#include "addresslib/Encoder.h"

namespace
{
	using REL::database::entry_t;
	using REL::database::header_t;
	using REL::database::istream_t;

	// Sizes the buffer from the file and fills it in one read. A failed read is recorded with
	// EXPECT because ASSERT cannot be used in a function that returns a value; the buffer is
	// returned even then.
	std::vector<std::byte> read_whole(const std::filesystem::path& a_path)
	{
		std::vector<std::byte> bytes(std::filesystem::file_size(a_path));
		std::ifstream          in{ a_path, std::ios::binary };
		EXPECT_TRUE(in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) << a_path.string();
		return bytes;
	}

	// Only one of the two vectors is filled, depending on the header's format; the other stays
	// empty.
	struct Read
	{
		header_t                   header;
		std::vector<entry_t>       entries;  // format 2, in file order
		std::vector<std::uint32_t> slots;    // format 5
	};

	Read read_sample(std::span<const std::byte> a_bytes)
	{
		Read      read;
		istream_t in{ a_bytes };
		// The header must come first: it leaves the stream at the data and gives the format and
		// the count by which the vector is sized before the reader fills it.
		read.header.read(in, header_t::either_format);
		if (read.header.format == REL::database::format_5) {
			read.slots.resize(read.header.entry_count);
			REL::database::read_slots(in, read.header, read.slots);
		} else {
			read.entries.resize(read.header.entry_count);
			REL::database::unpack_entries(in, read.header, read.entries);
		}
		return read;
	}

	// Returns void so that ASSERT can leave it; the caller then still goes on to the next sample.
	void check_format_2(const test::SampleFacts& a_facts, const Read& a_read)
	{
		EXPECT_EQ(a_read.header.offset_unit, a_facts.offset_unit);
		EXPECT_EQ(a_read.entries.size(), a_facts.ids_present);
		// With less_equal an equal neighbour counts as out of order, so 7, 7 fails where the
		// default comparison would accept it.
		EXPECT_TRUE(std::ranges::is_sorted(a_read.entries, std::ranges::less_equal{}, &entry_t::id)) << "in ID order, no ID twice";
		ASSERT_FALSE(a_read.entries.empty());
		EXPECT_EQ(a_read.entries.front().id, a_facts.smallest_id);
		EXPECT_EQ(a_read.entries.back().id, a_facts.largest_id);
		EXPECT_EQ(std::ranges::max(a_read.entries, {}, &entry_t::offset).offset, a_facts.largest_offset);
		for (const auto& known : a_facts.known) {
			// Relies on the ID order checked above. For a missing ID the search stops at the next
			// larger one, which the comparison of the whole entry then catches.
			const auto found = std::ranges::lower_bound(a_read.entries, known.id, {}, &entry_t::id);
			ASSERT_NE(found, a_read.entries.end()) << known.id;
			EXPECT_EQ(*found, known);
		}
	}

	// In this format a slot's index is the ID and its value the offset, with 0 marking an ID that
	// is absent.
	void check_format_5(const test::SampleFacts& a_facts, const Read& a_read)
	{
		const auto& slots = a_read.slots;
		// Ends the check on a wrong size, because the facts are used as indices into the slots
		// below.
		ASSERT_EQ(slots.size(), a_facts.slots);
		EXPECT_EQ(slots[0], 0u);
		const auto present = static_cast<std::uint64_t>(std::ranges::count_if(slots, [](std::uint32_t a_slot) { return a_slot != 0; }));
		EXPECT_EQ(present, a_facts.ids_present);
		// Sorted as a copy, since sorting the slots themselves would lose the IDs that their
		// positions stand for.
		auto distinct = slots;
		std::ranges::sort(distinct);
		// The added one is the zero shared by the empty slots. Slots 0, 5, 0, 9 sort to 0, 0, 5, 9
		// and reduce to 0, 5, 9: three values for two IDs present.
		EXPECT_EQ(static_cast<std::uint64_t>(std::ranges::unique(distinct).begin() - distinct.begin()), present + 1) << "every offset but 0 once";
		const auto first = std::ranges::find_if(slots, [](std::uint32_t a_slot) { return a_slot != 0; });
		EXPECT_EQ(static_cast<std::uint64_t>(first - slots.begin()), a_facts.smallest_id);
		EXPECT_NE(slots[a_facts.largest_id], 0u);
		// The table ends at its largest ID, with no empty slots after it.
		EXPECT_EQ(a_facts.largest_id, slots.size() - 1);
		EXPECT_EQ(std::ranges::max(slots), a_facts.largest_offset);
		for (const auto& known : a_facts.known) {
			EXPECT_EQ(slots[known.id], known.offset) << known.id;
		}
	}

	class AddressLibSamples : public test::WithSamples
	{};

	TEST_F(AddressLibSamples, EveryFileReadsAsItsMeasuredFactsSay)
	{
		for (const auto& facts : test::sample_facts()) {
			SCOPED_TRACE(facts.file);
			const auto bytes = read_whole(sample_path(facts.file));
			EXPECT_EQ(bytes.size(), facts.size);
			const auto read = read_sample(bytes);
			EXPECT_EQ(read.header.format, facts.format);
			EXPECT_EQ(read.header.game_version, facts.game_version);
			EXPECT_EQ(read.header.label, facts.label);
			if (facts.format == REL::database::format_5) {
				check_format_5(facts, read);
			} else {
				check_format_2(facts, read);
			}
		}
	}

	TEST_F(AddressLibSamples, EncoderWritesFormatFiveByteForByteAndFormatTwoToTheSameEntries)
	{
		for (const auto& facts : test::sample_facts()) {
			SCOPED_TRACE(facts.file);
			const auto bytes = read_whole(sample_path(facts.file));
			const auto read = read_sample(bytes);
			if (facts.format == REL::database::format_5) {
				// Format 5 must match the file's bytes exactly.
				EXPECT_TRUE(addresslib::encode(addresslib::SlotFile{ facts.game_version, facts.label, read.slots }) == bytes);
			} else {
				const auto encoded = addresslib::encode(read.entries, facts.game_version, facts.label, read.header.offset_unit);
				// Format 2 can hold the same entries in different bytes, so the encoded file is
				// read back and its entries are compared instead.
				EXPECT_EQ(read_sample(encoded).entries, read.entries);
				EXPECT_LE(encoded.size(), bytes.size()) << "the encoder's modes are no wider than the published file's";
			}
		}
	}
}
