#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ios>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "REL/Version.h"

namespace REL
{
	namespace database
	{
		// The address-library file format this code reads; its messages call it the
		// "Compiled IDDatabase version".
		inline constexpr std::uint32_t format_version = 2;

		// One ID and its offset from the game module's base, 16 bytes, as the shared table holds it.
		struct entry_t
		{
			std::uint64_t id{ 0 };
			std::uint64_t offset{ 0 };

			friend constexpr bool operator==(const entry_t&, const entry_t&) noexcept = default;
		};
		static_assert(sizeof(entry_t) == 16 && std::is_trivially_copyable_v<entry_t>);

		// Little-endian reads from an address-library file, through one buffer, or from bytes
		// in memory. A read that cannot deliver all its bytes throws std::ios_base::failure.
		class istream_t
		{
		public:
			// Where a file's bytes come from when the buffer runs dry.
			class source_t
			{
			public:
				virtual ~source_t() = default;

				// Copies up to a_size bytes and returns how many: 0 only at the end of the data.
				// Throws std::ios_base::failure when the platform cannot read.
				virtual std::size_t read(std::byte* a_into, std::size_t a_size) = 0;
			};

			static constexpr std::size_t buffer_size = 64 * 1024;

			// Opens a file for raw reading, shared with every other reader and writer (Windows).
			// Without std::ios_base::in in a_mode nothing is opened. A file that is not open
			// afterwards is fatal: "failed to open address library file".
			istream_t(std::wstring_view a_path, std::ios_base::openmode a_mode);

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

		// What the file says before its entries. The format number is checked, not kept.
		struct header_t
		{
			static constexpr std::size_t label_size = 20;  // 19 characters and a terminating zero

			// Fills the header from the start of the file and leaves the stream at the first
			// entry. A format number other than 2 is fatal; a label of 20 bytes or more keeps
			// its first 19 and the rest is passed over.
			void read(istream_t& a_in);

			std::array<char, label_size> label{};
			Version                      game_version;
			std::uint32_t                offset_unit{ 0 };
			std::uint32_t                entry_count{ 0 };
		};

		// Decodes one entry per slot of a_table, in file order, with the header's offset unit.
		// A type byte with bit 3 set, or a scaled entry when the unit is 0, is fatal.
		void unpack_entries(istream_t& a_in, const header_t& a_header, std::span<entry_t> a_table);

		// Orders the table by unsigned ID; a table already in order costs one pass.
		void sort_by_id(std::span<entry_t> a_table);

		// A named mapping's handle and its view, released view first. Windows only.
		struct shared_memory_t
		{
			constexpr shared_memory_t() noexcept = default;
			shared_memory_t(const shared_memory_t&) = delete;
			shared_memory_t& operator=(const shared_memory_t&) = delete;
			~shared_memory_t() { release(); }

			void release() noexcept;

			void* handle{ nullptr };
			void* view{ nullptr };
		};

		// The reverse lookup, from an offset to its ID. Fatal when no entry has the offset.
		class Offset2ID
		{
		public:
			[[nodiscard]] std::uint64_t operator()(std::uint64_t a_offset) const;
		};
	}

	// The address library of the running game: IDs to offsets, decoded once into named
	// shared memory that every module using the same name shares. Windows only.
	class IDDatabase
	{
	public:
		enum class RuntimePlatform : std::int32_t
		{
			undetected = -1,
			steam = 0,
			microsoft_store = 1
		};

		// The plug-in's database, loaded on the first call; every failure of the load is fatal.
		// Throws std::filesystem::filesystem_error when the file's location cannot be queried.
		[[nodiscard]] static IDDatabase& instance();

		// The plug-in uses instance(); a separate database serves tests and tools.
		constexpr IDDatabase() noexcept = default;
		IDDatabase(const IDDatabase&) = delete;
		IDDatabase& operator=(const IDDatabase&) = delete;

		// "<current directory>\Data\SFSE\Plugins\versionlib-<game version>[-1].bin", the
		// suffix for the Microsoft Store build. Detects the platform. A missing file is fatal.
		[[nodiscard]] std::wstring addresslib_filename();

		// Checks the file against a_version and puts its table in place, decoding it only
		// when no mapping of its name exists yet. Every failure is fatal.
		bool load_file(std::wstring_view a_path, const Version& a_version);

		// Decodes the header's entries into the table.
		bool unpack_file(database::istream_t& a_in, const database::header_t& a_header);

		// The offset of an ID; an ID not in the table is fatal.
		[[nodiscard]] std::uint64_t id2offset(std::uint64_t a_id) const;

		[[nodiscard]] const database::shared_memory_t&      memory() const noexcept { return _memory; }
		[[nodiscard]] std::span<const database::entry_t> table() const noexcept { return _table; }
		[[nodiscard]] RuntimePlatform                     platform() const noexcept { return _platform; }

	private:
		database::shared_memory_t    _memory;
		std::span<database::entry_t> _table;
		RuntimePlatform              _platform{ RuntimePlatform::undetected };
	};

	// An address-library ID.
	class AddressId
	{
	public:
		constexpr explicit AddressId(std::uint64_t a_id) noexcept :
			_id(a_id)
		{}

		[[nodiscard]] constexpr std::uint64_t id() const noexcept { return _id; }

		// The game module's base plus the ID's offset; loads the database on first use.
		// Nothing is cached: callers on a hot path keep the address.
		[[nodiscard]] std::uintptr_t address() const;

	private:
		std::uint64_t _id;
	};
}
