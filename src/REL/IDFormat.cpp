// The address-library file: buffered reading, the header, the entry stream, the ordering.
// Platform-neutral, so that it is tested natively and fuzzed.
#include "REL/ID.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "support/Fatal.h"

namespace REL::database
{
	// The load turns a short read into its own report by catching the system-error family.
	static_assert(std::is_base_of_v<std::system_error, std::ios_base::failure>);

	namespace
	{
		constexpr std::uint8_t id_mode_bits = 0x07;
		constexpr std::uint8_t unhandled_bit = 0x08;
		constexpr unsigned     offset_mode_shift = 4;
		constexpr std::uint8_t scaled_bit = 0x80;

		// How a value follows from its operand and the previous value of its kind.
		enum class mode : std::uint8_t
		{
			absolute64,
			next,
			plus8,
			minus8,
			plus16,
			minus16,
			absolute16,
			absolute32
		};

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
			const auto offsetMode = static_cast<mode>((a_type >> offset_mode_shift) & id_mode_bits);
			if ((a_type & scaled_bit) == 0) {
				return decode_value(a_in, offsetMode, a_previous);
			}
			if (a_unit == 0) {
				support::fail_and_terminate("offset unit is 0 but entry {} is scaled", a_index);
			}
			return decode_value(a_in, offsetMode, a_previous / a_unit) * a_unit;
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
			throw std::ios_base::failure("address library file ends early");
		}
		_before_buffer += static_cast<std::uint64_t>(_end - _begin);
		_begin = _buffer.get();
		_next = _begin;
		_end = _next + count;
	}

	void header_t::read(istream_t& a_in)
	{
		const auto format = a_in.read<std::uint32_t>();
		if (format != format_version) {
			support::fail_and_terminate(
				"Unsupported address library format: {}\nCompiled IDDatabase version: {}\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.",
				format, format_version);
		}

		const auto words = a_in.read_version_words();

		const auto labelLength = a_in.read<std::uint32_t>();
		const auto kept = std::min<std::size_t>(labelLength, label_size - 1);
		label.fill('\0');
		for (std::size_t i = 0; i < kept; ++i) {
			label[i] = static_cast<char>(a_in.read<std::uint8_t>());
		}
		a_in.skip(labelLength - kept);

		offset_unit = a_in.read<std::uint32_t>();
		entry_count = a_in.read<std::uint32_t>();
		game_version = { low_half(words[0]), low_half(words[1]), low_half(words[2]), low_half(words[3]) };
	}

	void unpack_entries(istream_t& a_in, const header_t& a_header, std::span<entry_t> a_table)
	{
		std::uint64_t id = 0;
		std::uint64_t offset = 0;
		for (std::size_t i = 0; i < a_table.size(); ++i) {
			const auto type = a_in.read<std::uint8_t>();
			if ((type & unhandled_bit) != 0) {
				support::fail_and_terminate("unhandled type");
			}
			id = decode_value(a_in, static_cast<mode>(type & id_mode_bits), id);
			offset = decode_offset(a_in, type, offset, a_header.offset_unit, i);
			a_table[i] = { id, offset };
		}
	}

	void sort_by_id(std::span<entry_t> a_table)
	{
		constexpr auto by_id = [](const entry_t& a_left, const entry_t& a_right) { return a_left.id < a_right.id; };
		if (!std::is_sorted(a_table.begin(), a_table.end(), by_id)) {
			std::sort(a_table.begin(), a_table.end(), by_id);
		}
	}
}
