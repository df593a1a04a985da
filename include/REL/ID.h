#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "IDFormat.h"
#include "Version.h"
#include "../support/SourceLocation.h"

namespace REL
{
	namespace database
	{
		// The reverse lookup in the plug-in's database, from an offset to its ID. An offset
		// that no entry has is refused.
		class Offset2ID
		{
		public:
			[[nodiscard]] std::uint64_t operator()(std::uint64_t a_offset) const;
		};
	}

	// The address library of the running game: IDs to offsets, loaded once into named
	// shared memory that every module using the same name shares. Windows only.
	//
	// The mapping is named "AddressLib-Offsets-v{format}-{game version, '-' between parts}-
	// {platform}" and holds exactly the table, nothing before or after it:
	// - format 2: entry count x 16 bytes, the entry_t records sorted by unsigned ID;
	// - format 5: slot count x 4 bytes, the slots as in the file (slot i the offset of ID i,
	//   0 where the ID does not exist).
	// Every module creates and fills it, or opens it, while it holds the named mutex
	// "{mapping name}-Lock", so that no module sees a table that is still being filled.
	//
	// Every refusal is a support::Error, located where the fault is found, which the boundary
	// turns into the fatal report; only a failed allocation reaches it as it is.
	class IDDatabase
	{
	public:
		using RuntimePlatform = REL::RuntimePlatform;

		// Where the address library of a game build lies under the game's folder on a
		// platform, steam or microsoft_store: the host's convention, not the database's.
		using LibraryLocation = std::string (*)(const Version& a_game, RuntimePlatform a_platform);

		// The plug-in's database, loaded on the first call for the formats handed down by
		// state_formats (2 when none were): the one stated, or when both are, the one of the
		// running game's file. Every failure of the load is refused, the file's location
		// included, and the next call tries again. A plug-in stating signatures_only has no
		// database: the call is refused, located at a_where, the caller's place.
		[[nodiscard]] static IDDatabase& instance(support::SourceLocation a_where = std::source_location::current());

		// The formats that the plug-in's IDs belong to, for instance() to load: SFSE::Init
		// hands down the ones that the plug-in's exported record states (signatures_only for
		// a plug-in without an address library). Refused once the database is loaded for
		// others.
		static void state_formats(const StatedFormats& a_formats);

		// Where addresslib_filename looks, for every database of the module: SFSE::Init hands
		// down the host's convention (SFSE::address_library_path). Until then a look is
		// refused.
		static void state_library_location(LibraryLocation a_location) noexcept;

		// The plug-in uses instance(); a separate database serves tests and tools. a_format
		// is the format its IDs belong to, 2 or 5: a file of another format is refused.
		constexpr explicit IDDatabase(std::uint32_t a_format = database::format_2) noexcept :
			_format(a_format)
		{}
		IDDatabase(const IDDatabase&) = delete;
		IDDatabase& operator=(const IDDatabase&) = delete;
		~IDDatabase();

		// The current directory joined with the stated library location for the game's
		// version and the platform, which it detects. A missing file is refused, and so is
		// a call before any location was stated.
		[[nodiscard]] std::wstring addresslib_filename();

		// Checks the file against the format (either, for the plug-in's database when both
		// are stated: the file's is taken, and must be the one its game build has) and
		// a_version and puts its table in place,
		// reading it only when no mapping of its name exists yet. Every failure is refused;
		// one while the table is put in place leaves the database without a table, and a
		// table that was being filled is given up, so that no module ever opens it.
		void load_file(std::wstring_view a_path, const Version& a_version);

		// The offset of an ID; an ID that the table lacks is refused ("Failed to find the id
		// within the address library"). Constant time in format 5, where a slot holding 0 or
		// an ID past the last slot is lacking; format 2 has no slots and searches its table.
		[[nodiscard]] std::uint64_t id2offset(std::uint64_t a_id) const
		{
			if (const auto offset = find_offset(a_id)) {
				return *offset;
			}
			refuse_missing(a_id);
		}

		// The offset of an ID, or no value when this game's address library lacks it: for a
		// place that a plug-in can do without.
		[[nodiscard]] std::optional<std::uint64_t> find_offset(std::uint64_t a_id) const noexcept
		{
			if (a_id < _slots.size() && _slots[a_id] != 0) {
				return _slots[a_id];
			}
			return find_in_table(a_id);
		}

		// The ID of an offset; an offset that no ID has is refused. The index by offset is
		// built on the first call.
		[[nodiscard]] std::uint64_t offset2id(std::uint64_t a_offset) const;

		[[nodiscard]] std::uint32_t                      format() const noexcept { return _format; }
		[[nodiscard]] bool                               both_formats_stated() const noexcept { return _stated.both(); }
		[[nodiscard]] std::span<const database::entry_t> table() const noexcept { return _table; }  // format 2
		[[nodiscard]] std::span<const std::uint32_t>     slots() const noexcept { return _slots; }  // format 5
		[[nodiscard]] RuntimePlatform                    platform() const noexcept { return _platform; }

	private:
		class SharedTable;  // the named mapping and its view, defined with the loader

		struct SharedTableRelease
		{
			void operator()(SharedTable* a_table) const noexcept;
		};

		void map_table(database::istream_t& a_in, const database::header_t& a_header, const std::wstring& a_name);
		void unpack_file(database::istream_t& a_in, const database::header_t& a_header);
		void forget_table() noexcept;

		[[nodiscard]] std::optional<std::uint64_t> find_in_table(std::uint64_t a_id) const noexcept;
		[[noreturn]] void                          refuse_missing(std::uint64_t a_id) const;

		std::unique_ptr<SharedTable, SharedTableRelease> _memory;
		std::span<database::entry_t>                     _table;
		std::span<std::uint32_t>                         _slots;
		mutable std::once_flag                           _by_offset_built;
		mutable std::vector<database::entry_t>           _by_offset;
		std::uint32_t                                    _format;
		StatedFormats                                    _stated{ .format_2 = true };
		RuntimePlatform                                  _platform{ RuntimePlatform::undetected };
	};

	// The address-library file at a_path as the source of a database::istream_t: read raw,
	// shared with every other reader and writer. A file that cannot be opened is refused:
	// "failed to open address library file".
	[[nodiscard]] std::unique_ptr<database::istream_t::source_t> open_library_file(std::wstring_view a_path);

	// One place's IDs in the two address-library formats, for a plug-in that states both;
	// a format in which the place is not known is left out.
	struct IdPair
	{
		std::optional<std::uint64_t> format_2;
		std::optional<std::uint64_t> format_5;
	};

	// A place in the game by its address-library ID: one ID in a plug-in that states one
	// format, one ID for each format (an IdPair) in a plug-in that states both. It keeps the
	// place in the source where it was written, which a refusal of the ID itself names.
	class AddressId
	{
	public:
		constexpr explicit AddressId(std::uint64_t a_id, support::SourceLocation a_written = std::source_location::current()) noexcept :
			_id(a_id), _written(a_written)
		{}

		constexpr explicit AddressId(const IdPair& a_ids, support::SourceLocation a_written = std::source_location::current()) noexcept :
			_pair(a_ids), _written(a_written)
		{}

		// The ID in the database's format, or none for a pair without one. A single ID is
		// refused when the plug-in states both formats, since it cannot say which it belongs
		// to: located where the AddressId was written.
		[[nodiscard]] std::optional<std::uint64_t> find_id_in(const IDDatabase& a_database) const;

		// find_id_in, with a pair that lacks the database's format refused by the ID-not-found
		// report, naming the format.
		[[nodiscard]] std::uint64_t id_in(const IDDatabase& a_database) const;

		// The game module's base plus the ID's offset; loads the database on first use. An ID
		// that this game's address library lacks is refused. Nothing is cached: callers on a
		// hot path keep the address. In a plug-in that states signatures_only, which has no
		// address library, it is refused, located at a_where, the caller's place.
		[[nodiscard]] std::uintptr_t address(support::SourceLocation a_where = std::source_location::current()) const;

		// address() for a place that a plug-in can do without: no value when this game's
		// address library lacks the ID, or a pair has none of its format. A database that
		// cannot be loaded, or a plug-in without one, is still refused.
		[[nodiscard]] std::optional<std::uintptr_t> find_address(support::SourceLocation a_where = std::source_location::current()) const;

	private:
		// The plug-in's database, or the refusal naming this place where it has none.
		[[nodiscard]] const IDDatabase& database_for(support::SourceLocation a_where) const;

		std::optional<std::uint64_t> _id;
		IdPair                       _pair;
		support::SourceLocation      _written;
	};
}
