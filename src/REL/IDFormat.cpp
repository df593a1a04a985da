// The address-library file: buffered reading, the headers, the entry stream of format 2,
// the ordering, the slots of format 5. Platform-neutral, so that it is tested natively and
// fuzzed: a bad file is a format_error, which each program reports its own way.
#include "REL/IDFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <utility>

#include "support/EscapedText.h"
#include "support/LocatedFormat.h"

namespace REL::database
{
	namespace
	{
		using mode = value_mode;
		using type_byte::scaled_bit;

		template <class... Args>
		[[noreturn]] void refuse(support::located_format<Args...> a_format, Args&&... a_args)
		{
			support::raise<format_error>(a_format, std::forward<Args>(a_args)...);
		}

		std::uint16_t low_half(std::uint32_t a_word) noexcept
		{
			return static_cast<std::uint16_t>(a_word);
		}

		// Sums and differences wrap modulo 2^64.
		std::uint64_t decode_value(istream_t& a_in, mode a_mode, std::uint64_t a_previous)
		{
			switch (a_mode) {
			case mode::absolute64:
				return a_in.read<std::uint64_t>();
			case mode::next:
				return a_previous + 1;
			case mode::plus8:
				return a_previous + a_in.read<std::uint8_t>();
			case mode::minus8:
				return a_previous - a_in.read<std::uint8_t>();
			case mode::plus16:
				return a_previous + a_in.read<std::uint16_t>();
			case mode::minus16:
				return a_previous - a_in.read<std::uint16_t>();
			case mode::absolute16:
				return a_in.read<std::uint16_t>();
			case mode::absolute32:
				break;
			}
			return a_in.read<std::uint32_t>();
		}

		// A scaled offset works in units: the previous offset loses its remainder, the result
		// is multiplied back.
		std::uint64_t decode_offset(istream_t& a_in, std::uint8_t a_type, std::uint64_t a_previous, std::uint32_t a_unit, std::size_t a_index)
		{
			const auto offset_mode = type_byte::offset_mode(a_type);
			if (!type_byte::is_scaled(a_type)) {
				return decode_value(a_in, offset_mode, a_previous);
			}
			if (a_unit == 0) {
				refuse("offset unit is 0 but entry {} is scaled", a_index);
			}
			return decode_value(a_in, offset_mode, a_previous / a_unit) * a_unit;
		}

		// An entry read through the stream's reads: at the end of the buffer, where an
		// entry may cross a refill or the end of the file.
		entry_t decode_entry(istream_t& a_in, entry_t a_previous, std::uint32_t a_unit, std::size_t a_index)
		{
			const auto type = a_in.read<std::uint8_t>();
			if (type_byte::is_unhandled(type)) {
				refuse("unhandled type");
			}
			const auto id = decode_value(a_in, type_byte::id_mode(type), a_previous.id);
			return { id, decode_offset(a_in, type, a_previous.offset, a_unit, a_index) };
		}

		// The same decoding on bytes at hand, without a branch on the modes (files mix them
		// freely, which defeats prediction): each mode is a rule of masks, and
		// value = (previous & keep) + (operand ^ negate) - negate + step.
		struct mode_rule
		{
			std::uint64_t operand_mask;
			std::uint64_t keep;
			std::uint64_t negate;
			std::uint64_t step;
		};

		constexpr std::uint64_t all = ~std::uint64_t{ 0 };

		constexpr std::array<mode_rule, value_mode_count> mode_rules{ {
			{ all, 0, 0, 0 },          // absolute64
			{ 0, all, 0, 1 },          // next
			{ 0xFF, all, 0, 0 },       // plus8
			{ 0xFF, all, all, 0 },     // minus8
			{ 0xFFFF, all, 0, 0 },     // plus16
			{ 0xFFFF, all, all, 0 },   // minus16
			{ 0xFFFF, 0, 0, 0 },       // absolute16
			{ 0xFFFF'FFFF, 0, 0, 0 },  // absolute32
		} };

		// A type byte and two 8-byte operands: with this many bytes at hand, every load of
		// an entry stays inside them.
		constexpr std::size_t widest_entry = 1 + 2 * sizeof(std::uint64_t);

		// The bytes of an entry by its type byte, in one lookup: where the next entry starts
		// is the one thing each entry waits for.
		constexpr auto entry_sizes = [] {
			std::array<std::uint8_t, 256> sizes{};
			for (std::size_t type = 0; type < sizes.size(); ++type) {
				const auto t = static_cast<std::uint8_t>(type);
				sizes[type] = static_cast<std::uint8_t>(1 + operand_width(type_byte::id_mode(t)) + operand_width(type_byte::offset_mode(t)));
			}
			return sizes;
		}();

		// One load on a little-endian machine, whatever the optimiser makes of a byte loop.
		std::uint64_t load_le64(const std::byte* a_bytes) noexcept
		{
			std::uint64_t value = 0;
			if constexpr (std::endian::native == std::endian::little) {
				std::memcpy(&value, a_bytes, sizeof(value));
			} else {
				for (std::size_t i = 0; i < sizeof(value); ++i) {
					value |= static_cast<std::uint64_t>(a_bytes[i]) << (8 * i);
				}
			}
			return value;
		}

		std::uint64_t apply(const mode_rule& a_rule, const std::byte* a_operand, std::uint64_t a_previous) noexcept
		{
			const auto operand = load_le64(a_operand) & a_rule.operand_mask;
			return (a_previous & a_rule.keep) + (operand ^ a_rule.negate) - a_rule.negate + a_rule.step;
		}

		// A power-of-two unit: shifting gives the same quotient, and the same product modulo 2^64.
		struct shift_scale
		{
			unsigned shift;

			[[nodiscard]] unsigned      amount(std::uint8_t a_type) const noexcept { return (a_type >> 7) * shift; }
			[[nodiscard]] std::uint64_t down(std::uint64_t a_offset, std::uint8_t a_type, std::size_t) const noexcept { return a_offset >> amount(a_type); }
			[[nodiscard]] std::uint64_t up(std::uint64_t a_offset, std::uint8_t a_type) const noexcept { return a_offset << amount(a_type); }
		};

		struct divide_scale
		{
			std::uint32_t unit;

			[[nodiscard]] std::uint64_t down(std::uint64_t a_offset, std::uint8_t a_type, std::size_t a_index) const
			{
				if ((a_type & scaled_bit) == 0) {
					return a_offset;
				}
				if (unit == 0) {
					refuse("offset unit is 0 but entry {} is scaled", a_index);
				}
				return a_offset / unit;
			}

			[[nodiscard]] std::uint64_t up(std::uint64_t a_offset, std::uint8_t a_type) const noexcept
			{
				return (a_type & scaled_bit) != 0 ? a_offset * unit : a_offset;
			}
		};

		// Decodes the entry at a_next, of which at least widest_entry bytes are at hand.
		template <class Scale>
		entry_t decode_in_place(const std::byte*& a_next, entry_t a_previous, const Scale& a_scale, std::size_t a_index)
		{
			const auto type = static_cast<std::uint8_t>(a_next[0]);
			if (type_byte::is_unhandled(type)) {
				refuse("unhandled type");
			}
			const auto  id_mode = type_byte::id_mode(type);
			const auto& id_rule = mode_rules[static_cast<std::size_t>(id_mode)];
			const auto& offset_rule = mode_rules[static_cast<std::size_t>(type_byte::offset_mode(type))];
			const auto  id = apply(id_rule, a_next + 1, a_previous.id);
			const auto  offset = a_scale.up(apply(offset_rule, a_next + 1 + operand_width(id_mode), a_scale.down(a_previous.offset, type, a_index)), type);
			a_next += entry_sizes[type];
			return { id, offset };
		}

		// Entries decode in place while the buffer holds a widest entry; the few at its end
		// go through the stream's reads, which refill it.
		template <class Scale>
		void unpack_with(istream_t& a_in, const Scale& a_scale, std::uint32_t a_unit, std::span<entry_t> a_table)
		{
			entry_t     previous{};
			std::size_t i = 0;
			while (i < a_table.size()) {
				const auto        window = a_in.buffered();
				const auto*       next = window.data();
				const auto* const last = next + window.size();
				for (; i < a_table.size() && static_cast<std::size_t>(last - next) >= widest_entry; ++i) {
					previous = decode_in_place(next, previous, a_scale, i);
					a_table[i] = previous;
				}
				a_in.consume(static_cast<std::size_t>(next - window.data()));
				if (i < a_table.size()) {
					previous = decode_entry(a_in, previous, a_unit, i);
					a_table[i++] = previous;
				}
			}
		}

		void check_format(std::uint32_t a_found, std::uint32_t a_stated)
		{
			if (a_stated == header_t::either_format) {
				if (a_found != format_2 && a_found != format_5) {
					refuse("Unsupported address library format: {}\nThe formats read here are {} and {}.", a_found, format_2, format_5);
				}
			} else if (a_found != a_stated) {
				refuse(
					"Unsupported address library format: {}\nCompiled IDDatabase version: {}\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.",
					a_found, a_stated);
			}
		}

		// A label of more than 19 bytes keeps its first 19; the rest is passed over.
		void read_format_2_fields(istream_t& a_in, header_t& a_header)
		{
			const auto label_length = a_in.read<std::uint32_t>();
			const auto kept = std::min<std::size_t>(label_length, header_t::label_size - 1);
			a_header.label.clear();
			for (std::size_t i = 0; i < kept; ++i) {
				a_header.label += static_cast<char>(a_in.read<std::uint8_t>());
			}
			a_in.skip(label_length - kept);
			a_header.offset_unit = a_in.read<std::uint32_t>();
			a_header.entry_count = a_in.read<std::uint32_t>();
		}

		// The fields whose meaning is only inferred from the known files are refused
		// unless they hold what those files hold; bytes after a label's zero are not read.
		void read_format_5_fields(istream_t& a_in, header_t& a_header)
		{
			std::array<std::byte, header_t::format_5_label_size> label;
			for (auto& byte : label) {
				byte = static_cast<std::byte>(a_in.read<std::uint8_t>());
			}
			const auto end = std::ranges::find(label, std::byte{ 0 });
			if (end == label.end()) {
				refuse("Unsupported address library: its label, the 64 bytes at 0x14, holds no zero byte: \"{}\"", support::escaped({ reinterpret_cast<const char*>(label.data()), label.size() }));
			}
			a_header.label.assign(reinterpret_cast<const char*>(label.data()), static_cast<std::size_t>(end - label.begin()));

			const auto pointer_width = a_in.read<std::uint32_t>();
			if (pointer_width != header_t::format_5_pointer_width) {
				refuse("Unsupported address library: the field at 0x54, the width of a pointer, is {} where {} is the only value known", pointer_width,
					header_t::format_5_pointer_width);
			}
			const auto reserved = a_in.read<std::uint32_t>();
			if (reserved != header_t::format_5_reserved) {
				refuse("Unsupported address library: the field at 0x58 is {} where {} is the only value known", reserved, header_t::format_5_reserved);
			}
			a_header.offset_unit = 0;
			a_header.entry_count = a_in.read<std::uint32_t>();
		}

		// Tables come nearly in order: an insertion pass puts the few entries out of place
		// back, within a budget of moves, and reports whether it finished.
		constexpr std::size_t moves_per_entry = 4;

		bool insert_out_of_place(std::span<entry_t> a_table)
		{
			const auto  budget = a_table.size() * moves_per_entry;
			std::size_t moves = 0;
			for (std::size_t i = 1; i < a_table.size(); ++i) {
				if (a_table[i].id >= a_table[i - 1].id) {
					continue;
				}
				const auto entry = a_table[i];
				auto       slot = i;
				do {
					a_table[slot] = a_table[slot - 1];
					--slot;
				} while (slot > 0 && entry.id < a_table[slot - 1].id);
				a_table[slot] = entry;
				moves += i - slot;
				if (moves > budget) {
					return false;
				}
			}
			return true;
		}
	}

	istream_t::istream_t(std::unique_ptr<source_t> a_source) :
		_source(std::move(a_source)),
		_buffer(std::make_unique_for_overwrite<std::byte[]>(buffer_size))
	{}

	istream_t::istream_t(std::span<const std::byte> a_bytes) noexcept :
		_next(a_bytes.data()),
		_end(a_bytes.data() + a_bytes.size()),
		_begin(a_bytes.data())
	{}

	std::array<std::uint32_t, 4> istream_t::read_version_words()
	{
		std::array<std::uint32_t, 4> words{};
		for (auto& word : words) {
			word = read<std::uint32_t>();
		}
		return words;
	}

	std::size_t istream_t::read_bytes(std::span<std::byte> a_into)
	{
		auto done = std::min(a_into.size(), static_cast<std::size_t>(_end - _next));
		std::copy_n(_next, done, a_into.data());
		_next += done;
		while (done < a_into.size() && _source) {
			const auto count = _source->read(a_into.data() + done, a_into.size() - done);
			if (count == 0) {
				break;
			}
			done += count;
			_before_buffer += count;
		}
		return done;
	}

	void istream_t::skip(std::uint64_t a_count)
	{
		while (a_count > 0) {
			if (_next == _end) {
				refill();
			}
			const auto step = std::min<std::uint64_t>(a_count, static_cast<std::uint64_t>(_end - _next));
			_next += step;
			a_count -= step;
		}
	}

	std::uint64_t istream_t::position() const noexcept
	{
		return _before_buffer + static_cast<std::uint64_t>(_next - _begin);
	}

	void istream_t::read_across_refills(std::byte* a_into, std::size_t a_size)
	{
		while (a_size > 0) {
			if (_next == _end) {
				refill();
			}
			const auto step = std::min(a_size, static_cast<std::size_t>(_end - _next));
			std::memcpy(a_into, _next, step);
			a_into += step;
			_next += step;
			a_size -= step;
		}
	}

	void istream_t::refill()
	{
		const auto count = _source ? _source->read(_buffer.get(), buffer_size) : 0;
		if (count == 0) {
			support::raise<read_error>("The address library file ends early");
		}
		_before_buffer += static_cast<std::uint64_t>(_end - _begin);
		_begin = _buffer.get();
		_next = _begin;
		_end = _next + count;
	}

	void header_t::read(istream_t& a_in, std::uint32_t a_stated)
	{
		format = a_in.read<std::uint32_t>();
		check_format(format, a_stated);
		const auto words = a_in.read_version_words();
		if (format == format_2) {
			read_format_2_fields(a_in, *this);
		} else {
			read_format_5_fields(a_in, *this);
		}
		game_version = { low_half(words[0]), low_half(words[1]), low_half(words[2]), low_half(words[3]) };
	}

	void unpack_entries(istream_t& a_in, const header_t& a_header, std::span<entry_t> a_table)
	{
		const auto unit = a_header.offset_unit;
		if (std::has_single_bit(unit)) {
			unpack_with(a_in, shift_scale{ static_cast<unsigned>(std::countr_zero(unit)) }, unit, a_table);
		} else {
			unpack_with(a_in, divide_scale{ unit }, unit, a_table);
		}
	}

	void sort_by_id(std::span<entry_t> a_table)
	{
		if (!insert_out_of_place(a_table)) {
			std::ranges::sort(a_table, {}, &entry_t::id);
		}
	}

	void check_count(const header_t& a_header, std::uint64_t a_bytes_left, std::string_view a_path)
	{
		const auto slots = a_header.format == format_5;
		const auto noun = slots ? "slots" : "entries";
		if (a_header.entry_count == 0) {
			refuse("The address library file is damaged: {}\nIts header says it holds no {}.\nDownload the Address Library again.", a_path, noun);
		}
		const auto least_size = std::uint64_t{ a_header.entry_count } * (slots ? sizeof(std::uint32_t) : 1);
		if (least_size > a_bytes_left) {
			refuse("The address library file is damaged: {}\nIts header says it holds {} {}, which take at least {} bytes, but only {} bytes follow it.\nDownload the Address Library again.",
				a_path, a_header.entry_count, noun, least_size, a_bytes_left);
		}
	}

	void check_game_format(const header_t& a_header, std::string_view a_path)
	{
		const auto expected = format_of_game(a_header.game_version);
		if (a_header.format != expected) {
			refuse("The address library file is of the wrong format for its game build: {}\nIt is a format-{} file for game build {}, which uses format {}.\nDownload the Address Library for your game version again.",
				a_path, a_header.format, a_header.game_version, expected);
		}
	}

	void read_slots(istream_t& a_in, const header_t& a_header, std::span<std::uint32_t> a_slots)
	{
		const auto bytes = std::as_writable_bytes(a_slots);
		const auto count = a_in.read_bytes(bytes);
		if (count != bytes.size()) {
			refuse("Unsupported address library: its slot count {} needs {} bytes after the header, but the file ends {} bytes after it",
				a_header.entry_count, std::uint64_t{ a_header.entry_count } * sizeof(std::uint32_t), count);
		}
		if constexpr (std::endian::native != std::endian::little) {
			for (auto& slot : a_slots) {
				slot = static_cast<std::uint32_t>(load_le64(reinterpret_cast<const std::byte*>(&slot)));
			}
		}
	}
}
