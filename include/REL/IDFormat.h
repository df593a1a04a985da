#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "Version.h"
#include "../support/Error.h"
#include "../support/SourceLocation.h"

// The address-library file, platform-neutral: which one a plug-in needs, its records, the
// stream over it, the header and the decoders of both formats.
namespace REL
{
	// The game's runtime platform, which the address library's file and its shared table
	// are named for: undetected until the database has looked.
	enum class RuntimePlatform : std::int32_t
	{
		undetected = -1,
		steam = 0,
		microsoft_store = 1
	};

	// The address-library formats whose IDs a plug-in resolves, as its record states them.
	// Neither: the plug-in finds its places by pattern alone and has no address library.
	struct StatedFormats
	{
		bool format_2{ false };
		bool format_5{ false };

		[[nodiscard]] constexpr bool both() const noexcept { return format_2 && format_5; }
		[[nodiscard]] constexpr bool uses_library() const noexcept { return format_2 || format_5; }
		[[nodiscard]] constexpr bool operator==(const StatedFormats&) const noexcept = default;
	};

	// What a record that states signatures and no address-library format stands for.
	inline constexpr StatedFormats signatures_only{};
}

namespace REL::database
{
	// The formats read here. Their IDs are different numberings: a plug-in's IDs belong to
	// one of them, and the messages call that one the "Compiled IDDatabase version".
	inline constexpr std::uint32_t format_2 = 2;  // compressed ID/offset entries, game builds up to 1.14.74
	inline constexpr std::uint32_t format_5 = 5;  // one 32-bit offset per ID, game builds from 1.15.216 on

	// The first game build whose address library is of format 5; the builds before it have
	// format 2.
	inline constexpr Version first_format_5_game{ 1, 15, 216, 0 };

	// The format of the address library that a game build has.
	[[nodiscard]] constexpr std::uint32_t format_of_game(const Version& a_game) noexcept
	{
		constexpr auto parts = [](const Version& a_version) { return std::array{ a_version.major, a_version.minor, a_version.patch, a_version.build }; };
		return parts(a_game) < parts(first_format_5_game) ? format_2 : format_5;
	}

	// How a value of format 2 follows from its operand and the previous value of its kind.
	enum class value_mode : std::uint8_t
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
	inline constexpr std::size_t value_mode_count = 8;

	// The bytes of each mode's operand, indexed by the mode.
	inline constexpr std::array<std::size_t, value_mode_count> operand_widths{ 8, 0, 1, 1, 2, 2, 2, 4 };

	[[nodiscard]] constexpr std::size_t operand_width(value_mode a_mode) noexcept
	{
		return operand_widths[static_cast<std::size_t>(a_mode)];
	}

	// Format 2's type byte, one before each entry: bits 0-2 the mode of the ID, bit 3 unused
	// (a file that sets it is refused), bits 4-6 the mode of the offset, bit 7 set when the
	// offset counts in the header's offset unit.
	namespace type_byte
	{
		inline constexpr std::uint8_t mode_bits = 0x07;
		inline constexpr std::uint8_t unhandled_bit = 0x08;
		inline constexpr unsigned     offset_mode_shift = 4;
		inline constexpr std::uint8_t scaled_bit = 0x80;

		[[nodiscard]] constexpr value_mode id_mode(std::uint8_t a_type) noexcept { return static_cast<value_mode>(a_type & mode_bits); }
		[[nodiscard]] constexpr value_mode offset_mode(std::uint8_t a_type) noexcept { return static_cast<value_mode>((a_type >> offset_mode_shift) & mode_bits); }
		[[nodiscard]] constexpr bool       is_scaled(std::uint8_t a_type) noexcept { return (a_type & scaled_bit) != 0; }
		[[nodiscard]] constexpr bool       is_unhandled(std::uint8_t a_type) noexcept { return (a_type & unhandled_bit) != 0; }

		[[nodiscard]] constexpr std::uint8_t make(value_mode a_id, value_mode a_offset, bool a_scaled) noexcept
		{
			return static_cast<std::uint8_t>(static_cast<unsigned>(a_id) | static_cast<unsigned>(a_offset) << offset_mode_shift | (a_scaled ? scaled_bit : 0u));
		}
	}

	// One ID and its offset from the game module's base, 16 bytes, as the shared table of
	// format 2 holds it.
	struct entry_t
	{
		std::uint64_t id{ 0 };
		std::uint64_t offset{ 0 };

		friend constexpr bool operator==(const entry_t&, const entry_t&) noexcept = default;
	};
	static_assert(sizeof(entry_t) == 16 && std::is_trivially_copyable_v<entry_t>);

	// A file that the reader refuses: a refusal of the framework like every other, told
	// apart for the tools, which report it their own way.
	class format_error : public support::Error
	{
	public:
		explicit format_error(const std::string& a_message, support::SourceLocation a_where = std::source_location::current()) :
			support::Error(a_message, a_where)
		{}
	};

	// A read that cannot deliver its bytes: the file ends early, or the platform cannot
	// read it. Told apart from format_error, since a load reports it as a missing file.
	class read_error : public support::Error
	{
	public:
		explicit read_error(const std::string& a_message, support::SourceLocation a_where = std::source_location::current()) :
			support::Error(a_message, a_where)
		{}
	};

	// Little-endian reads from an address-library file, through one buffer, or from bytes
	// in memory. A read that cannot deliver all its bytes throws read_error.
	class istream_t
	{
	public:
		// Where a file's bytes come from when the buffer runs dry.
		class source_t
		{
		public:
			virtual ~source_t() = default;

			// Copies up to a_size bytes and returns how many: 0 only at the end of the data.
			// Throws read_error when the platform cannot read.
			virtual std::size_t read(std::byte* a_into, std::size_t a_size) = 0;
		};

		static constexpr std::size_t buffer_size = 64 * 1024;

		// Reads through a buffer from the source.
		explicit istream_t(std::unique_ptr<source_t> a_source);

		// Reads the bytes in place; they must outlive the stream.
		explicit istream_t(std::span<const std::byte> a_bytes) noexcept;

		istream_t(const istream_t&) = delete;
		istream_t& operator=(const istream_t&) = delete;
		~istream_t() = default;

		// One unsigned little-endian value of 1, 2, 4 or 8 bytes.
		template <class T>
		[[nodiscard]] T read()
		{
			static_assert(std::is_unsigned_v<T> && !std::is_same_v<T, bool>);
			std::array<std::byte, sizeof(T)> bytes;
			if (static_cast<std::size_t>(_end - _next) >= sizeof(T)) {
				std::memcpy(bytes.data(), _next, sizeof(T));
				_next += sizeof(T);
			} else {
				read_across_refills(bytes.data(), sizeof(T));
			}
			T value = 0;
			for (std::size_t i = 0; i < sizeof(T); ++i) {
				value |= static_cast<T>(static_cast<T>(bytes[i]) << (8 * i));
			}
			return value;
		}

		// The four 32-bit version words of the header, in file order.
		[[nodiscard]] std::array<std::uint32_t, 4> read_version_words();

		// Copies bytes until a_into is full or the data ends, and returns how many it copied.
		// Large reads go from the source straight into a_into, past the buffer.
		std::size_t read_bytes(std::span<std::byte> a_into);

		// Passes over a_count bytes, which must still be there.
		void skip(std::uint64_t a_count);

		// The bytes at hand that no read has taken yet, and taking a_count of them, for
		// a decoder that works on them in place without a refill.
		[[nodiscard]] std::span<const std::byte> buffered() const noexcept { return { _next, static_cast<std::size_t>(_end - _next) }; }
		void                                     consume(std::size_t a_count) noexcept { _next += a_count; }

		// How many bytes have been read or passed over from the start of the data.
		[[nodiscard]] std::uint64_t position() const noexcept;

	private:
		void read_across_refills(std::byte* a_into, std::size_t a_size);
		void refill();

		std::unique_ptr<source_t>    _source;
		std::unique_ptr<std::byte[]> _buffer;
		const std::byte*             _next{ nullptr };
		const std::byte*             _end{ nullptr };
		const std::byte*             _begin{ nullptr };
		std::uint64_t                _before_buffer{ 0 };
	};

	// What the file says before its table.
	//
	// Format 2: format number, four version words, label length, label, offset unit, entry
	// count, then the compressed entries.
	// Format 5, 0x60 bytes: format number, four version words, a label of 64 bytes padded
	// with zeros, 8 (the width of a pointer), 0, the slot count N, then N 32-bit offsets:
	// slot i holds the offset of ID i, 0 where the ID does not exist.
	struct header_t
	{
		static constexpr std::size_t label_size = 20;  // format 2 keeps 19 bytes of its label
		static constexpr std::size_t format_5_label_size = 64;
		static constexpr std::size_t format_5_size = 0x60;

		// What the known format-5 files hold in the two fields whose meaning is inferred.
		static constexpr std::uint32_t format_5_pointer_width = 8;
		static constexpr std::uint32_t format_5_reserved = 0;

		// For readers that take a file of either format.
		static constexpr std::uint32_t either_format = 0;

		// Fills the header from the start of the file and leaves the stream at the table.
		// a_stated is the format the reader's IDs belong to: a file of another format is
		// refused with the unsupported-format message before anything else is read. A
		// format-5 header is refused where its layout holds what no known file holds.
		void read(istream_t& a_in, std::uint32_t a_stated);

		std::uint32_t format{ 0 };
		std::string   label;
		Version       game_version;
		std::uint32_t offset_unit{ 0 };  // format 2 only
		std::uint32_t entry_count{ 0 };  // the entries of format 2, the slots of format 5
	};

	// Format 2: decodes one entry per slot of a_table, in file order, with the header's
	// offset unit. A type byte with bit 3 set, or a scaled entry when the unit is 0, is
	// refused.
	void unpack_entries(istream_t& a_in, const header_t& a_header, std::span<entry_t> a_table);

	// Orders the table by unsigned ID; a table already in order costs one pass.
	void sort_by_id(std::span<entry_t> a_table);

	// Refuses, as a damaged file named a_path, a header whose count is 0 or more than the
	// a_bytes_left after the header can hold (at least one byte an entry in format 2, four
	// bytes a slot in format 5), so that no table is sized by a count the file cannot meet.
	void check_count(const header_t& a_header, std::uint64_t a_bytes_left, std::string_view a_path);

	// Refuses, as a file named a_path, a header whose format is not the one its game build
	// has (format_of_game): its IDs are of the other numbering.
	void check_game_format(const header_t& a_header, std::string_view a_path);

	// Format 5: reads the header's slots into a_slots, which holds entry_count of them. A
	// file that ends before them is refused.
	void read_slots(istream_t& a_in, const header_t& a_header, std::span<std::uint32_t> a_slots);
}
