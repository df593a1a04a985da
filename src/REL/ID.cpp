// The ID database on Windows: the file's location, the named shared table and its lock,
// the lookups, the format the plug-in states.
#include "REL/ID.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "REL/Module.h"
#include "support/Error.h"
#include "support/OwnImage.h"
#include "support/SlimLock.h"
#include "support/Text.h"
#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"

namespace REL
{
	namespace
	{
		using database::entry_t;

		constexpr std::wstring_view steam_module = L"steam_api64.dll";
		constexpr DWORD             view_access = FILE_MAP_READ | FILE_MAP_WRITE;
		constexpr std::wstring_view lock_suffix = L"-Lock";
		// Far longer than the first load of a real library takes on a slow machine, so that
		// only a holder that no longer runs on (frozen, or writing a crash dump) reaches it.
		constexpr DWORD lock_wait_seconds = 10;
		constexpr DWORD milliseconds_per_second = 1000;

		constinit IDDatabase        database_instance;
		constinit std::atomic<bool> loaded{ false };
		constinit support::SlimLock load_lock;
		constinit StatedFormats     instance_formats{ .format_2 = true };  // under load_lock

		constinit std::atomic<IDDatabase::LibraryLocation> library_location{ nullptr };

		// An open address-library file; the buffer of istream_t reads from it.
		class FileSource final : public database::istream_t::source_t
		{
		public:
			explicit FileSource(std::wstring_view a_path) :
				_file(::CreateFileW(std::wstring{ a_path }.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
					OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
			{}

			[[nodiscard]] bool is_open() const noexcept { return _file.valid(); }

			// From the open file: no second look-up of its path.
			[[nodiscard]] std::uint64_t size() const
			{
				LARGE_INTEGER size{};
				if (!::GetFileSizeEx(_file.get(), &size)) {
					support::raise<database::read_error>("Cannot read the address library file's size, error {}", ::GetLastError());
				}
				return static_cast<std::uint64_t>(size.QuadPart);
			}

			std::size_t read(std::byte* a_into, std::size_t a_size) override
			{
				DWORD      count = 0;
				const auto request = static_cast<DWORD>(std::min<std::size_t>(a_size, MAXDWORD));
				if (!::ReadFile(_file.get(), a_into, request, &count, nullptr)) {
					support::raise<database::read_error>("Cannot read the address library file, error {}", ::GetLastError());
				}
				return count;
			}

		private:
			support::UniqueHandle _file;
		};

		// The file as this concern reads it, its size at hand.
		std::unique_ptr<FileSource> open_file(std::wstring_view a_path)
		{
			auto file = std::make_unique<FileSource>(a_path);
			if (!file->is_open()) {
				throw support::Error("failed to open address library file");
			}
			return file;
		}

		std::optional<std::wstring> mapping_name(std::uint32_t a_format, const Version& a_version, IDDatabase::RuntimePlatform a_platform)
		{
			return support::decode_utf8(fmt::format("AddressLib-Offsets-v{}-{}-{}",
				a_format, a_version.to_text("-"), static_cast<std::int32_t>(a_platform)));
		}

		std::uint64_t record_size(std::uint32_t a_format) noexcept
		{
			return a_format == database::format_5 ? sizeof(std::uint32_t) : sizeof(entry_t);
		}

		// Held while this module creates and fills the shared table, or opens it, so that no
		// opener sees a table still being filled. Named objects share one namespace, hence
		// a name of its own. An owner that ended while holding it (abandoned) had let no
		// module open its mapping, so its unfinished table ended with it.
		class MappingLock
		{
		public:
			explicit MappingLock(const std::wstring& a_mapping_name)
			{
				const auto name = a_mapping_name + std::wstring{ lock_suffix };
				_mutex.reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
				const auto wait = _mutex.valid() ? ::WaitForSingleObject(_mutex.get(), lock_wait_seconds * milliseconds_per_second) : WAIT_FAILED;
				if (wait == WAIT_TIMEOUT) {
					support::raise(
						"Another game process holds the lock of the shared address library, {}, and has not released it in {} seconds.\nMost likely a game started before is still running: frozen, stopped in a debugger or writing its crash dump.\nEnd every Starfield process (in the Task Manager, or by restarting the computer), then start the game again.",
						support::encode_utf8(name).value_or("<unknown name>"), lock_wait_seconds);
				}
				if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
					support::raise("Failed to lock shared mapping, error {}", ::GetLastError());
				}
			}

			MappingLock(const MappingLock&) = delete;
			MappingLock& operator=(const MappingLock&) = delete;

			~MappingLock() { ::ReleaseMutex(_mutex.get()); }

		private:
			support::UniqueHandle _mutex;  // closed also when the wait is refused
		};

		void* map_view(void* a_handle, std::uint64_t a_size)
		{
			return ::MapViewOfFile(a_handle, view_access, 0, 0, static_cast<SIZE_T>(a_size));
		}
	}

	// A named mapping's handle and its view, released view first.
	class IDDatabase::SharedTable
	{
	public:
		[[nodiscard]] void* view() const noexcept { return _view.get(); }

		// A mapping that another module filled: used as it is when a view of a_size bytes maps.
		bool open_existing(const std::wstring& a_name, std::uint64_t a_size)
		{
			release();
			_handle.reset(::OpenFileMappingW(view_access, FALSE, a_name.c_str()));
			if (_handle.valid()) {
				_view.reset(map_view(_handle.get(), a_size));
			}
			if (!_view.valid()) {
				release();
				return false;
			}
			return true;
		}

		// Backed by the page file. A mapping of the name created meanwhile is opened, not
		// replaced: creating a named mapping that exists opens it.
		void open_or_create(const std::wstring& a_name, std::uint64_t a_size)
		{
			release();
			_handle.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
				static_cast<DWORD>(a_size >> 32), static_cast<DWORD>(a_size), a_name.c_str()));
			if (!_handle.valid()) {
				throw support::Error("failed to create shared mapping");
			}
			_view.reset(map_view(_handle.get(), a_size));
			if (!_view.valid()) {
				throw support::Error("failed to create shared mapping");
			}
		}

		void release() noexcept
		{
			_view.reset();
			_handle.reset();
		}

	private:
		support::UniqueHandle     _handle;
		support::UniqueMappedView _view;  // destroyed first
	};

	namespace
	{
		std::string_view platform_text(IDDatabase::RuntimePlatform a_platform) noexcept
		{
			return a_platform == IDDatabase::RuntimePlatform::steam ? "Steam" : "Microsoft Store";
		}

		std::string library_path_text(std::wstring_view a_path)
		{
			return support::encode_utf8(a_path).value_or("<unknown filename>");
		}

		// Without the separator that a drive's root ("C:\") ends in.
		std::wstring current_folder()
		{
			std::wstring folder(MAX_PATH, L'\0');
			for (;;) {
				const auto length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
				if (length == 0) {
					support::raise("Failed to read the current folder, where the address library file is looked for, error {}", ::GetLastError());
				}
				if (length < folder.size()) {
					folder.resize(length);
					break;
				}
				folder.resize(length);  // the size needed, terminator included
			}
			if (folder.ends_with(L'\\')) {
				folder.pop_back();
			}
			return folder;
		}

		// The errors that say a path names nothing: the file, a folder on its way, a network
		// share, or a name the file system cannot hold. Any other means it could not be told.
		constexpr std::array<DWORD, 5> not_found_errors{ ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_INVALID_NAME, ERROR_DIRECTORY };

		// A folder of the name counts: opening it is refused later, with its own report.
		bool file_exists(const std::wstring& a_path)
		{
			if (::GetFileAttributesW(a_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
				return true;
			}
			const auto error = ::GetLastError();
			if (std::ranges::find(not_found_errors, error) != not_found_errors.end()) {
				return false;
			}
			support::raise("Failed to look for the address library file {}, error {}", library_path_text(a_path), error);
		}

		// The ID-not-found report, for an ID the table lacks or a place without an ID of the
		// table's format.
		[[noreturn]] void refuse_missing_id(std::string_view a_id, std::uint32_t a_format, support::SourceLocation a_where = std::source_location::current())
		{
			throw support::Error(fmt::format("Failed to find the id within the address library: {}\nCompiled IDDatabase version: {}\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it.",
									 a_id, a_format),
				a_where);
		}

		std::string_view stated_text(const StatedFormats& a_formats) noexcept
		{
			if (!a_formats.uses_library()) {
				return "signatures alone";
			}
			return a_formats.both() ? "formats 2 and 5" : a_formats.format_5 ? "format 5" :
																			   "format 2";
		}

		bool stated_library()
		{
			const std::scoped_lock lock{ load_lock };
			return instance_formats.uses_library();
		}

		std::string id_text(const std::optional<std::uint64_t>& a_id)
		{
			return a_id ? std::to_string(*a_id) : "none";
		}

		// A plug-in that finds its places by pattern has no address library: nothing to look
		// an ID up in. Located where the plug-in asked.
		[[noreturn]] void refuse_without_library(support::SourceLocation a_where, std::string_view a_what = "The address library cannot be loaded")
		{
			throw support::Error(fmt::format("{}: the plug-in's exported record states signatures and no address library format, so the plug-in finds its places by pattern and has no address library.\nName the place by a pattern, or state the address library format of its IDs in the record.",
									 a_what),
				a_where);
		}

		[[noreturn]] void refuse_unreadable_library(std::wstring_view a_path, const Version& a_version, IDDatabase::RuntimePlatform a_platform)
		{
			const auto path = library_path_text(a_path);
			support::raise(
				"Failed to locate an appropriate address library with the path: {}\nThis means you are either missing the address library for this specific version of the game or running on unsupported platform.\nPlease continue to the mod page for address library to download an appropriate version or platform. \nIf one is not available, then it is likely that address library has not yet added support for this version of the game or this platform.\nCurrent version: {}\nCurrent platform: {}",
				path, a_version, platform_text(a_platform));
		}
	}

	namespace database
	{
		std::uint64_t Offset2ID::operator()(std::uint64_t a_offset) const
		{
			return IDDatabase::instance().offset2id(a_offset);
		}
	}

	std::unique_ptr<database::istream_t::source_t> open_library_file(std::wstring_view a_path)
	{
		return open_file(a_path);
	}

	IDDatabase::~IDDatabase() = default;

	void IDDatabase::SharedTableRelease::operator()(SharedTable* a_table) const noexcept
	{
		delete a_table;
	}

	IDDatabase& IDDatabase::instance(support::SourceLocation a_where)
	{
		if (!loaded.load(std::memory_order_acquire)) {
			const std::scoped_lock lock{ load_lock };
			if (!loaded.load(std::memory_order_relaxed)) {
				if (!instance_formats.uses_library()) {
					refuse_without_library(a_where);
				}
				const auto version = game_module().version();
				const auto path = database_instance.addresslib_filename();
				// Where both formats are stated, load_file takes the file's.
				database_instance._stated = instance_formats;
				database_instance._format = instance_formats.format_5 ? database::format_5 : database::format_2;
				database_instance.load_file(path, version);
				loaded.store(true, std::memory_order_release);
			}
		}
		return database_instance;
	}

	void IDDatabase::state_formats(const StatedFormats& a_formats)
	{
		const std::scoped_lock lock{ load_lock };
		if (loaded.load(std::memory_order_relaxed) && database_instance._stated != a_formats) {
			support::raise("The plug-in's address library is loaded for format {} before its record stated {}", database_instance._format,
				stated_text(a_formats));
		}
		instance_formats = a_formats;
	}

	void IDDatabase::state_library_location(LibraryLocation a_location) noexcept
	{
		library_location.store(a_location, std::memory_order_release);
	}

	// Built and tested as a wide path, so that a game folder of any name is found; the
	// relative part is ASCII.
	std::wstring IDDatabase::addresslib_filename()
	{
		const auto location = library_location.load(std::memory_order_acquire);
		if (!location) {
			throw support::Error("The address library is looked for before SFSE::Init has stated where the host keeps it: call SFSE::Init first in the load entry");
		}
		const auto version = game_module().version();
		const auto folder = current_folder();
		_platform = support::module_is_loaded(steam_module) ? RuntimePlatform::steam : RuntimePlatform::microsoft_store;
		const auto relative = location(version, _platform);
		const auto path = folder + L"\\" + std::wstring{ relative.begin(), relative.end() };

		if (!file_exists(path)) {
			support::raise("Failed to find address library file: \n{}", library_path_text(path));
		}
		return path;
	}

	void IDDatabase::load_file(std::wstring_view a_path, const Version& a_version)
	{
		try {
			auto                file = open_file(a_path);
			const auto          file_size = file->size();
			database::istream_t in{ std::move(file) };
			database::header_t  header;
			header.read(in, _stated.both() ? database::header_t::either_format : _format);
			_format = header.format;
			if (header.game_version != a_version) {
				support::raise("Address library version mismatch.\nRead-in: {}", header.game_version);
			}
			// Where both formats are stated the file's is taken, so only the build tells
			// whether its IDs are of the numbering the plug-in looks up.
			if (_stated.both()) {
				database::check_game_format(header, library_path_text(a_path));
			}

			// A file that grew since its size was read has no bytes left by that size.
			const auto bytes_left = file_size > in.position() ? file_size - in.position() : 0;
			database::check_count(header, bytes_left, library_path_text(a_path));

			const auto name = mapping_name(_format, a_version, _platform);
			if (!name) {
				throw support::Error("Failed to generate memory map name.");
			}

			// A table left half filled is given up while the lock is still held.
			const MappingLock lock{ *name };
			try {
				map_table(in, header, *name);
			} catch (...) {
				forget_table();
				throw;
			}
		} catch (const database::read_error&) {
			refuse_unreadable_library(a_path, a_version, _platform);
		}
	}

	void IDDatabase::map_table(database::istream_t& a_in, const database::header_t& a_header, const std::wstring& a_name)
	{
		forget_table();
		const auto size = std::uint64_t{ a_header.entry_count } * record_size(_format);
		_memory.reset(new SharedTable);
		const auto existing = _memory->open_existing(a_name, size);
		if (!existing) {
			_memory->open_or_create(a_name, size);
		}
		if (_format == database::format_5) {
			_slots = { static_cast<std::uint32_t*>(_memory->view()), a_header.entry_count };
		} else {
			_table = { static_cast<entry_t*>(_memory->view()), a_header.entry_count };
		}
		if (!existing) {
			unpack_file(a_in, a_header);
		}
	}

	// Closing the only handle of a mapping this module created ends it, so that no module
	// opens a table that was left half filled.
	void IDDatabase::forget_table() noexcept
	{
		_memory.reset();
		_table = {};
		_slots = {};
	}

	void IDDatabase::unpack_file(database::istream_t& a_in, const database::header_t& a_header)
	{
		if (_format == database::format_5) {
			database::read_slots(a_in, a_header, _slots);
		} else {
			database::unpack_entries(a_in, a_header, _table);
			database::sort_by_id(_table);
		}
	}

	std::optional<std::uint64_t> IDDatabase::find_in_table(std::uint64_t a_id) const noexcept
	{
		if (_format == database::format_2) {
			const auto found = std::ranges::lower_bound(_table, a_id, {}, &entry_t::id);
			if (found != _table.end() && found->id == a_id) {
				return found->offset;
			}
		}
		return std::nullopt;
	}

	void IDDatabase::refuse_missing(std::uint64_t a_id) const
	{
		refuse_missing_id(std::to_string(a_id), _format);
	}

	std::uint64_t IDDatabase::offset2id(std::uint64_t a_offset) const
	{
		std::call_once(_by_offset_built, [this] {
			if (_format == database::format_5) {
				for (std::size_t id = 0; id < _slots.size(); ++id) {
					if (_slots[id] != 0) {
						_by_offset.push_back({ id, _slots[id] });
					}
				}
			} else {
				_by_offset.assign(_table.begin(), _table.end());
			}
			std::ranges::sort(_by_offset, {}, &entry_t::offset);
		});

		const auto found = std::ranges::lower_bound(_by_offset, a_offset, {}, &entry_t::offset);
		if (found == _by_offset.end() || found->offset != a_offset) {
			support::raise("Failed to find the offset within the database: 0x{:08X}\nCompiled IDDatabase version: {}", a_offset, _format);
		}
		return found->id;
	}

	std::optional<std::uint64_t> AddressId::find_id_in(const IDDatabase& a_database) const
	{
		if (_id && a_database.both_formats_stated()) {
			throw support::Error(fmt::format("The place with the address library ID {} is named by one ID, but the plug-in states both address library formats, 2 and 5: name it by one ID for each format (REL::IdPair)", *_id),
				_written);
		}
		return _id ? _id : a_database.format() == database::format_5 ? _pair.format_5 :
																	   _pair.format_2;
	}

	std::uint64_t AddressId::id_in(const IDDatabase& a_database) const
	{
		if (const auto id = find_id_in(a_database)) {
			return *id;
		}
		const auto other = a_database.format() == database::format_5 ? _pair.format_2 : _pair.format_5;
		refuse_missing_id(fmt::format("none of format {} for the place{}", a_database.format(), other ? fmt::format(" with the other format's ID {}", *other) : ""), a_database.format());
	}

	const IDDatabase& AddressId::database_for(support::SourceLocation a_where) const
	{
		if (!loaded.load(std::memory_order_acquire) && !stated_library()) {
			const auto what = _id ? fmt::format("The place with the address library ID {} cannot be looked up", *_id) :
									fmt::format("The place with the address library IDs {} (format 2) and {} (format 5) cannot be looked up",
										id_text(_pair.format_2), id_text(_pair.format_5));
			refuse_without_library(a_where, what);
		}
		return IDDatabase::instance(a_where);
	}

	std::uintptr_t AddressId::address(support::SourceLocation a_where) const
	{
		const auto  base = game_module().base();
		const auto& database = database_for(a_where);
		return static_cast<std::uintptr_t>(base + database.id2offset(id_in(database)));
	}

	std::optional<std::uintptr_t> AddressId::find_address(support::SourceLocation a_where) const
	{
		const auto  base = game_module().base();
		const auto& database = database_for(a_where);
		const auto  id = find_id_in(database);
		const auto  offset = id ? database.find_offset(*id) : std::nullopt;
		return offset ? std::optional{ static_cast<std::uintptr_t>(base + *offset) } : std::nullopt;
	}
}
