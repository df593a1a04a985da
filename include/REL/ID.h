#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "REL/IDFormat.h"
#include "REL/Version.h"

namespace REL
{
	namespace database
	{
		// A named mapping's handle and its view, released view first.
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

		// The reverse lookup in the plug-in's database, from an offset to its ID. Fatal when
		// no entry has the offset.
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
	class IDDatabase
	{
	public:
		enum class RuntimePlatform : std::int32_t
		{
			undetected = -1,
			steam = 0,
			microsoft_store = 1
		};

		// The plug-in's database, loaded on the first call for the format that the plug-in's
		// exported record states (see stated_formats), or, when it states both, for the format
		// of the running game's file; every failure of the load is fatal.
		// Throws std::filesystem::filesystem_error when the file's location cannot be queried.
		[[nodiscard]] static IDDatabase& instance();

		// The plug-in uses instance(); a separate database serves tests and tools. a_format
		// is the format its IDs belong to, 2 or 5: a file of another format is fatal.
		constexpr explicit IDDatabase(std::uint32_t a_format = database::format_2) noexcept :
			_format(a_format)
		{}
		IDDatabase(const IDDatabase&) = delete;
		IDDatabase& operator=(const IDDatabase&) = delete;

		// "<current directory>\Data\SFSE\Plugins\versionlib-<game version>[-1].bin", the
		// suffix for the Microsoft Store build. Detects the platform. A missing file is fatal.
		[[nodiscard]] std::wstring addresslib_filename();

		// Checks the file against the format and a_version and puts its table in place,
		// reading it only when no mapping of its name exists yet. Every failure is fatal.
		void load_file(std::wstring_view a_path, const Version& a_version);

		// Reads the header's table into the shared view: decodes and sorts the entries of
		// format 2, copies the slots of format 5.
		void unpack_file(database::istream_t& a_in, const database::header_t& a_header);

		// The offset of an ID; an ID that the table lacks is fatal. Constant time in
		// format 5, where a slot holding 0 or an ID past the last slot is lacking; format 2
		// has no slots and searches its table.
		[[nodiscard]] std::uint64_t id2offset(std::uint64_t a_id) const
		{
			if (a_id < _slots.size() && _slots[a_id] != 0) {
				return _slots[a_id];
			}
			return search(a_id);
		}

		// The ID of an offset; an offset that no ID has is fatal. The index by offset is
		// built on the first call.
		[[nodiscard]] std::uint64_t offset2id(std::uint64_t a_offset) const;

		[[nodiscard]] std::uint32_t                      format() const noexcept { return _format; }
		[[nodiscard]] bool                               both_formats_stated() const noexcept { return _both_formats_stated; }
		[[nodiscard]] std::span<const database::entry_t> table() const noexcept { return _table; }  // format 2
		[[nodiscard]] std::span<const std::uint32_t>     slots() const noexcept { return _slots; }  // format 5
		[[nodiscard]] RuntimePlatform                    platform() const noexcept { return _platform; }

	private:
		[[nodiscard]] std::uint64_t search(std::uint64_t a_id) const;

		database::shared_memory_t              _memory;
		std::span<database::entry_t>           _table;
		std::span<std::uint32_t>               _slots;
		mutable std::once_flag                 _by_offset_built;
		mutable std::vector<database::entry_t> _by_offset;
		std::uint32_t                          _format;
		bool                                   _both_formats_stated{ false };
		RuntimePlatform                        _platform{ RuntimePlatform::undetected };
	};

	// The address-library formats whose IDs this module resolves, as its exported record
	// "SFSEPlugin_Version" states them to the host: the format-2 bit, the format-5 bit or
	// both, so that the host's view and the database's cannot disagree. A record with
	// neither is fatal. A program without the record (a test, a tool) uses 2.
	struct StatedFormats
	{
		bool format_2{ false };
		bool format_5{ false };

		[[nodiscard]] constexpr bool both() const noexcept { return format_2 && format_5; }
	};

	[[nodiscard]] StatedFormats stated_formats();

	// One place's IDs in the two address-library formats, for a plug-in that states both;
	// a format in which the place is not known is left out.
	struct IdPair
	{
		std::optional<std::uint64_t> format_2;
		std::optional<std::uint64_t> format_5;
	};

	// A place in the game by its address-library ID: one ID in a plug-in that states one
	// format, one ID for each format (an IdPair) in a plug-in that states both.
	class AddressId
	{
	public:
		constexpr explicit AddressId(std::uint64_t a_id) noexcept :
			_id(a_id)
		{}

		constexpr explicit AddressId(const IdPair& a_ids) noexcept :
			_pair(a_ids)
		{}

		// The ID in the database's format. Fatal for a single ID when the plug-in states both
		// formats, since it cannot say which format it belongs to, and for a pair without an
		// ID of the database's format (the ID-not-found report, naming the format).
		[[nodiscard]] std::uint64_t id_in(const IDDatabase& a_database) const;

		// The game module's base plus the ID's offset; loads the database on first use.
		// Nothing is cached: callers on a hot path keep the address.
		[[nodiscard]] std::uintptr_t address() const;

	private:
		std::optional<std::uint64_t> _id;
		IdPair                       _pair;
	};
}
