/*
 * Turns pairs of ID and offset into the bytes of an address library file, in one of two formats.
 * Format 2 is a stream: each entry has a type byte, then its ID and offset, stated in full or as a
 * difference from the entry before. Format 5 is a table of 32-bit offsets in which the ID is the
 * index and 0 marks an empty slot. Numbers are stored with the low byte first, and
 * std::invalid_argument is thrown for pairs, labels or modes that the chosen format cannot
 * express.
 */
#include "addresslib/Encoder.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace addresslib
{
	namespace
	{
		using REL::database::entry_t;
		using REL::database::operand_width;
		using REL::database::value_mode;
		namespace type_byte = REL::database::type_byte;

		// The width is tested first because a shift by 64 bits is undefined. One byte takes values
		// up to 255.
		bool fits(std::uint64_t a_value, std::size_t a_width) noexcept
		{
			return a_width >= sizeof(std::uint64_t) || a_value < (std::uint64_t{ 1 } << (8 * a_width));
		}

		// The operand with which a mode turns a_previous into a_value, if its width allows one.
		std::optional<std::uint64_t> operand_for(value_mode a_mode, std::uint64_t a_previous, std::uint64_t a_value)
		{
			std::uint64_t operand = a_value;
			switch (a_mode) {
			case value_mode::next:
				// The 0 says only that the mode applies; the value follows from the previous one.
				return a_value == a_previous + 1 ? std::optional<std::uint64_t>{ 0 } : std::nullopt;
			case value_mode::plus8:
			case value_mode::plus16:
				// The subtraction is unsigned: from 10 to 7 it wraps to 2^64 - 3, which no 8- or
				// 16-bit operand holds, so a plus mode is refused for a falling value. The minus
				// modes refuse a rising one in the same way.
				operand = a_value - a_previous;
				break;
			case value_mode::minus8:
			case value_mode::minus16:
				operand = a_previous - a_value;
				break;
			case value_mode::absolute64:
			case value_mode::absolute16:
			case value_mode::absolute32:
				break;
			}
			return fits(operand, operand_width(a_mode)) ? std::optional{ operand } : std::nullopt;
		}

		// The mode with the narrowest operand; the lowest such mode wins a tie.
		value_mode smallest_mode(std::uint64_t a_previous, std::uint64_t a_value)
		{
			// absolute64 can state every value, so there is an answer for any pair. From 100 to
			// 300 the difference of 200 fits plus8, which is narrower than absolute16.
			auto best = value_mode::absolute64;
			for (std::size_t index = 1; index < REL::database::value_mode_count; ++index) {
				const auto mode = static_cast<value_mode>(index);
				if (operand_width(mode) < operand_width(best) && operand_for(mode, a_previous, a_value)) {
					best = mode;
				}
			}
			return best;
		}

		bool scalable(std::uint64_t a_offset, std::uint32_t a_unit) noexcept
		{
			// The test for 0 comes first and prevents a division by zero; a unit of 0 thus turns
			// scaling off.
			return a_unit != 0 && a_offset % a_unit == 0;
		}

		class Writer
		{
		public:
			// Writes the low byte first: 0x1234 in two bytes becomes 34 12. Bits beyond the width
			// are dropped without a word, so callers check the range before.
			void put(std::uint64_t a_value, std::size_t a_width)
			{
				for (std::size_t i = 0; i < a_width; ++i) {
					_bytes.push_back(static_cast<std::byte>(a_value >> (8 * i)));
				}
			}

			// Takes 64 bits so that a container's size is checked before it is narrowed.
			void put_u32(std::uint64_t a_value, const char* a_what)
			{
				if (a_value > std::numeric_limits<std::uint32_t>::max()) {
					throw std::invalid_argument(std::string{ a_what } + " does not fit 32 bits");
				}
				put(a_value, sizeof(std::uint32_t));
			}

			void put_text(const std::string& a_text)
			{
				for (const auto c : a_text) {
					_bytes.push_back(static_cast<std::byte>(c));
				}
			}

			void put_zeros(std::size_t a_count) { _bytes.insert(_bytes.end(), a_count, std::byte{ 0 }); }

			void put_operand(value_mode a_mode, std::uint64_t a_previous, std::uint64_t a_value, const char* a_what)
			{
				const auto operand = operand_for(a_mode, a_previous, a_value);
				// Only a type given by the caller can fail here, as smallest_type chooses modes
				// that can express the step.
				if (!operand) {
					throw std::invalid_argument(std::string{ "mode " } + std::to_string(static_cast<unsigned>(a_mode)) + " cannot express the " + a_what);
				}
				put(*operand, operand_width(a_mode));
			}

			// Moves the bytes out, so it is the last call on a writer.
			[[nodiscard]] std::vector<std::byte> take() { return std::move(_bytes); }

		private:
			std::vector<std::byte> _bytes;
		};

		void write_version(Writer& a_out, const REL::Version& a_version)
		{
			for (const auto part : { a_version.major, a_version.minor, a_version.patch, a_version.build }) {
				a_out.put_u32(part, "a version part");
			}
		}

		void write_header(Writer& a_out, const File& a_file)
		{
			a_out.put_u32(REL::database::format_2, "the format");
			write_version(a_out, a_file.game_version);
			// The label has no terminator in this format; its length stands before it.
			a_out.put_u32(a_file.label.size(), "the label length");
			a_out.put_text(a_file.label);
			a_out.put_u32(a_file.offset_unit, "the offset unit");
			a_out.put_u32(a_file.entries.size(), "the entry count");
		}

		void write_entry(Writer& a_out, std::uint8_t a_type, entry_t a_previous, entry_t a_current, std::uint32_t a_unit)
		{
			if (type_byte::is_unhandled(a_type)) {
				throw std::invalid_argument("bit 3 of a type byte selects no mode");
			}
			a_out.put(a_type, 1);
			a_out.put_operand(type_byte::id_mode(a_type), a_previous.id, a_current.id, "ID");

			const auto offset_mode = type_byte::offset_mode(a_type);
			if (!type_byte::is_scaled(a_type)) {
				a_out.put_operand(offset_mode, a_previous.offset, a_current.offset, "offset");
				return;
			}
			if (!scalable(a_current.offset, a_unit)) {
				throw std::invalid_argument("a scaled offset must be a multiple of a nonzero offset unit");
			}
			// The previous offset need not be a multiple of the unit, and its quotient is rounded
			// down: with unit 8, a step from 20 to 32 is one from 2 to 4. smallest_type divides in
			// the same way, so its choice of mode holds here.
			a_out.put_operand(offset_mode, a_previous.offset / a_unit, a_current.offset / a_unit, "scaled offset");
		}
	}

	namespace
	{
		using header_t = REL::database::header_t;

		// The field ends the label's text at its first 0; bytes after it are kept as given.
		void write_label_5(Writer& a_out, const std::string& a_label)
		{
			const auto size = header_t::format_5_label_size;
			// A label as long as the field passes only if it holds a 0 itself, since no padding is
			// left to end it.
			if (a_label.size() > size || (a_label.size() == size && a_label.find('\0') == std::string::npos)) {
				throw std::invalid_argument("a format-5 label holds at most " + std::to_string(size - 1) + " bytes and the 0 that ends it, in its field of " + std::to_string(size));
			}
			a_out.put_text(a_label);
			a_out.put_zeros(header_t::format_5_label_size - a_label.size());
		}

		void write_header_5(Writer& a_out, const REL::Version& a_game_version, const std::string& a_label, std::uint64_t a_slot_count)
		{
			a_out.put_u32(REL::database::format_5, "the format");
			write_version(a_out, a_game_version);
			write_label_5(a_out, a_label);
			a_out.put_u32(header_t::format_5_pointer_width, "the pointer width");
			a_out.put_u32(header_t::format_5_reserved, "the reserved field");
			a_out.put_u32(a_slot_count, "the slot count");
		}

		// Puts each pair's offset in its slot through a_slot(id, offset), which answers
		// whether the slot was still free.
		template <class Slot>
		void place_pairs(std::span<const entry_t> a_entries, Slot a_slot)
		{
			for (const auto& entry : a_entries) {
				if (entry.id == 0) {
					throw std::invalid_argument("ID 0 has no slot in format 5: slot 0 holds 0");
				}
				// An offset of 0 would look like an empty slot, and a repeat of its ID would go
				// unnoticed.
				if (entry.offset == 0 || entry.offset > std::numeric_limits<std::uint32_t>::max()) {
					throw std::invalid_argument("the offset of ID " + std::to_string(entry.id) + " is 0 or does not fit 32 bits");
				}
				if (!a_slot(entry.id, static_cast<std::uint32_t>(entry.offset))) {
					throw std::invalid_argument("ID " + std::to_string(entry.id) + " repeats");
				}
			}
		}
	}

	// Writes the slots as they are given, without the checks that place_pairs makes on pairs.
	std::vector<std::byte> encode(const SlotFile& a_file)
	{
		Writer out;
		write_header_5(out, a_file.game_version, a_file.label, a_file.slots.size());
		for (const auto slot : a_file.slots) {
			out.put(slot, sizeof(slot));
		}
		return out.take();
	}

	std::uint64_t slot_count_for(std::span<const entry_t> a_entries)
	{
		constexpr std::uint64_t largest_id = std::numeric_limits<std::uint32_t>::max() - 1;  // the slot count is 32 bits
		if (a_entries.empty()) {
			return 0;
		}
		const auto largest = std::ranges::max(a_entries, {}, &entry_t::id).id;
		if (largest > largest_id) {
			throw std::invalid_argument("ID " + std::to_string(largest) + " lies past the last slot a format-5 file can have");
		}
		// The slots start at ID 0, so a largest ID of 7 needs 8 of them.
		return largest + 1;
	}

	std::vector<std::uint32_t> slots_for(std::span<const entry_t> a_entries)
	{
		std::vector<std::uint32_t> slots(slot_count_for(a_entries));
		place_pairs(a_entries, [&](std::uint64_t a_id, std::uint32_t a_offset) {
			// exchange returns what the slot held before; anything but 0 means that the ID was
			// already placed.
			return std::exchange(slots[a_id], a_offset) == 0;
		});
		return slots;
	}

	// Builds the same layout as slots_for followed by encode, but fills the table inside the
	// output, without a second copy of the slots. a_least_slots can lengthen the table with empty
	// slots and never shortens it.
	std::vector<std::byte> encode_slots(std::span<const entry_t> a_entries, REL::Version a_game_version, const std::string& a_label, std::uint64_t a_least_slots)
	{
		const auto count = std::max(slot_count_for(a_entries), a_least_slots);
		Writer     out;
		// Written before the table is allocated, so a count beyond 32 bits throws first.
		write_header_5(out, a_game_version, a_label, count);
		auto bytes = out.take();
		// The added bytes are 0, the mark of an empty slot on which the test for repeats relies.
		bytes.resize(header_t::format_5_size + count * sizeof(std::uint32_t));
		const auto slots = std::span{ bytes }.subspan(header_t::format_5_size);
		place_pairs(a_entries, [&](std::uint64_t a_id, std::uint32_t a_offset) {
			const auto slot = slots.subspan(a_id * sizeof(std::uint32_t), sizeof(std::uint32_t));
			// All four bytes must be looked at: an offset of 0x100 has a low byte of 0.
			if (std::ranges::any_of(slot, [](std::byte a_byte) { return a_byte != std::byte{ 0 }; })) {
				return false;
			}
			for (std::size_t i = 0; i < slot.size(); ++i) {
				slot[i] = static_cast<std::byte>(a_offset >> (8 * i));
			}
			return true;
		});
		return bytes;
	}

	std::uint8_t smallest_type(entry_t a_previous, entry_t a_current, std::uint32_t a_offset_unit)
	{
		const auto id_mode = smallest_mode(a_previous.id, a_current.id);
		auto       offset_mode = smallest_mode(a_previous.offset, a_current.offset);
		auto       scaled = false;
		if (scalable(a_current.offset, a_offset_unit)) {
			const auto scaled_mode = smallest_mode(a_previous.offset / a_offset_unit, a_current.offset / a_offset_unit);
			// Scaling is used only if it saves bytes. With unit 16, a step from 0x1000 to 0x1800
			// is 2048 and needs 16 bits, but scaled it is 128 and fits 8.
			if (operand_width(scaled_mode) < operand_width(offset_mode)) {
				offset_mode = scaled_mode;
				scaled = true;
			}
		}
		return type_byte::make(id_mode, offset_mode, scaled);
	}

	std::vector<std::byte> encode(const File& a_file)
	{
		Writer out;
		write_header(out, a_file);
		// The first entry is measured from ID 0 and offset 0, so an ID of 1 there can use the mode
		// next. Entries keep the order given, and that order decides how small the differences
		// are.
		entry_t previous{};
		for (const auto& entry : a_file.entries) {
			const entry_t current{ entry.id, entry.offset };
			const auto    type = entry.type ? *entry.type : smallest_type(previous, current, a_file.offset_unit);
			write_entry(out, type, previous, current, a_file.offset_unit);
			previous = current;
		}
		return out.take();
	}

	std::vector<std::byte> encode(std::span<const entry_t> a_entries, REL::Version a_game_version, const std::string& a_label, std::uint32_t a_offset_unit)
	{
		File file{ a_game_version, a_label, a_offset_unit, {} };
		file.entries.reserve(a_entries.size());
		for (const auto& entry : a_entries) {
			// Without a type, each entry gets the one that smallest_type finds.
			file.entries.push_back({ entry.id, entry.offset, std::nullopt });
		}
		return encode(file);
	}
}
