#include "Host.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "Game.h"
#include "LoadTiming.h"
#include "PluginImage.h"
#include "MessageBoxHook.h"
#include "Process.h"
#include "Report.h"
#include "SFSE/HostConventions.h"
#include "SFSE/LoadingRules.h"
#include "addresslib/Encoder.h"
#include "support/UniqueHandle.h"

namespace host
{
	namespace
	{
		// The host's records in the host's own layout.
		struct LoadInterface
		{
			// The plug-in reads this record by offset, so the order and widths of the fields must
			// stay. Four 32-bit words put the first pointer at offset 16 without padding.
			std::uint32_t host_version;
			std::uint32_t runtime_version;
			std::uint32_t editor_version;
			std::uint32_t is_editor;
			void* (*query_interface)(std::uint32_t a_id);
			std::uint32_t (*get_plugin_handle)();
			std::uint32_t (*get_release_index)();
		};

		// Handed to listeners as an untyped pointer, so the layout is all that the two sides
		// share.
		struct Message
		{
			const char*   sender;
			std::uint32_t type;
			std::uint32_t data_length;
			void*         data;
		};

		using Listener = void (*)(void*);

		struct MessagingInterface
		{
			// Followed by four bytes of padding, as the pointers after it are aligned to 8.
			std::uint32_t version;
			bool (*register_listener)(std::uint32_t a_handle, const char* a_sender, Listener a_listener);
			bool (*dispatch)(std::uint32_t a_handle, std::uint32_t a_type, void* a_data, std::uint32_t a_length, const char* a_receiver);
		};

		struct TrampolineInterface
		{
			std::uint32_t version;
			void* (*allocate_branch_memory)(std::uint32_t a_handle, std::uint64_t a_size);
			void* (*allocate_local_memory)(std::uint32_t a_handle, std::uint64_t a_size);
		};

		// Serves for the menu and task interfaces: a plug-in can read the version, but the
		// function pointers stay null.
		struct VersionedRecord
		{
			std::uint32_t version;
			void*         functions[4];
		};

		// The IDs a plug-in passes to query_interface; Host::query_interface maps them to the
		// tables below.
		enum : std::uint32_t
		{
			messaging_id = 1,
			trampoline_id = 2,
			menu_id = 3,
			task_id = 4
		};

		// Also passed on as a C string through data(), which works because a literal ends in a
		// null.
		constexpr std::string_view host_sender = "SFSE";
		constexpr std::size_t      page_size = 0x1000;
		// VirtualAlloc rounds the address of a reservation down to a multiple of this, so
		// near_page steps by it.
		constexpr std::uint64_t    granularity = 0x10000;
		constexpr std::uint64_t    reach = 0x80000000;  // what a 32-bit displacement spans either way

		constexpr std::string_view library_label = "stand-in game";
		// Has to be a power of two, since library_entries rounds offsets down with a mask.
		constexpr std::uint32_t    offset_unit = 8;
		// The total the list is filled up to, with the game's places and their neighbours counted
		// in.
		constexpr std::size_t      filler_count = library_entry_count;
		// Fixed, so that each run draws the same IDs and offsets and a failure can be repeated.
		constexpr std::uint32_t    shuffle_seed = 5;

		// This host's own version, 1.0.0, packed as the host packs versions.
		constexpr std::uint32_t    host_version = 0x01000000;
		// The game's version resource must hold its strings under this language and code page, or
		// the query finds nothing and read_game_version throws.
		constexpr wchar_t          product_version_query[] = L"\\StringFileInfo\\040904B0\\ProductVersion";
		constexpr std::string_view rules_skipped = "loading rules skipped";

		// Set by the Host constructor and cleared by the destructor; null means that calls from
		// the plug-in have no host to go to.
		Host* active = nullptr;

		std::uint32_t get_plugin_handle()
		{
			report("call", "get_plugin_handle");
			Host::current().interface_queried();
			return plugin_handle;
		}

		// The function behind the table's pointer. The member of the same name picks the record,
		// and the entry clock is told once the answer is known.
		void* query_interface(std::uint32_t a_id)
		{
			report("call", "query_interface " + std::to_string(a_id));
			auto&      host = Host::current();
			const auto record = host.query_interface(a_id);
			host.interface_queried();
			return record;
		}

		std::uint32_t get_release_index()
		{
			report("call", "get_release_index");
			return 0;
		}

		bool register_listener(std::uint32_t a_handle, const char* a_sender, Listener a_listener)
		{
			// A null sender is replaced for the report, as a string cannot be built from a null
			// pointer; the member then refuses it.
			report("call", "register_listener " + std::to_string(a_handle) + " " + (a_sender ? a_sender : "<null>"));
			return Host::current().register_listener(a_handle, a_sender, a_listener);
		}

		// Messages from the plug-in are reported but go nowhere, and the answer is false whatever
		// the arguments.
		bool dispatch(std::uint32_t, std::uint32_t, void*, std::uint32_t, const char*)
		{
			report("call", "dispatch");
			return false;
		}

		void* allocate_branch_memory(std::uint32_t a_handle, std::uint64_t a_size)
		{
			report("call", "allocate_branch_memory " + std::to_string(a_handle) + " " + std::to_string(a_size));
			return Host::current().allocate_branch_memory(a_handle, a_size);
		}

		void* allocate_local_memory(std::uint32_t, std::uint64_t)
		{
			report("call", "allocate_local_memory");
			return nullptr;
		}

		// These tables are changeable globals: the Host constructor sets the runtime version, the
		// interface versions and any null functions, and the plug-in keeps pointers to them.
		LoadInterface       load_interface{ host_version, 0, 0, 0, &host::query_interface, &host::get_plugin_handle, &host::get_release_index };
		MessagingInterface  messaging{ 1, &host::register_listener, &dispatch };
		TrampolineInterface trampoline{ 1, &host::allocate_branch_memory, &allocate_local_memory };
		VersionedRecord     menu{ 2, {} };
		VersionedRecord     task{ 1, {} };

		// Address 0 leaves the choice of place to Windows. A failure does not throw, so callers
		// test valid(). The page is executable because the plug-in puts branch code in it.
		support::UniqueVirtualMemory commit_page(std::uintptr_t a_address, DWORD a_flags = 0)
		{
			return support::UniqueVirtualMemory{ ::VirtualAlloc(reinterpret_cast<void*>(a_address), page_size, MEM_RESERVE | MEM_COMMIT | a_flags, PAGE_EXECUTE_READWRITE) };
		}

		// The first free granule after the game's image: well within reach of its code.
		support::UniqueVirtualMemory near_page()
		{
			const auto end = game::image_base() + game::image_size();
			// Rounds the end up to a whole granule, so 0x140012345 becomes 0x140020000. The search
			// gives up 1 GiB after the image, half of what a displacement spans.
			for (auto address = (end + granularity - 1) & ~(granularity - 1); address < end + reach / 2; address += granularity) {
				// A granule already in use makes the allocation fail, and the next one is tried.
				if (auto page = commit_page(address); page.valid()) {
					return page;
				}
			}
			throw std::runtime_error("no free page near the game");
		}

		support::UniqueVirtualMemory far_page()
		{
			auto       page = commit_page(0, MEM_TOP_DOWN);
			const auto address = reinterpret_cast<std::uintptr_t>(page.get());
			// Asks for 4 GiB from the image's base, twice the span of a displacement, so that no
			// code in the image comes near to reaching the page.
			if (!page.valid() || address - game::image_base() < 2 * reach) {
				throw std::runtime_error("no page out of the game's reach");
			}
			return page;
		}

		support::UniqueVirtualMemory prepared_pool(BranchPool a_pool)
		{
			auto page = a_pool == BranchPool::out_of_reach ? far_page() : near_page();
			// A known fill lets bytes written later be told from untouched ones in pool_page.
			std::memset(page.get(), pool_fill, page_size);
			return page;
		}

		REL::Version read_game_version()
		{
			const auto             program = standin::own_program();
			DWORD                  ignored = 0;
			std::vector<std::byte> info(::GetFileVersionInfoSizeW(program.c_str(), &ignored));
			void*                  text = nullptr;
			UINT                   length = 0;
			// The steps run from left to right and stop at the first failure; a game without a
			// version resource has size 0 and stops at the empty test. The text found points into
			// info, so it is parsed before info goes.
			if (info.empty() || !::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()) || !::VerQueryValueW(info.data(), product_version_query, &text, &length)) {
				throw std::runtime_error("the game has no ProductVersion");
			}
			const std::wstring_view version{ static_cast<const wchar_t*>(text), length };
			// The length may count the terminating null, so the text is cut at the first one;
			// without one, find gives npos and the whole text is kept.
			return REL::parse_product_version(version.substr(0, version.find(L'\0')));
		}

		bool address_library_present()
		{
			// Looks below the working directory, so the game has to be started in its own folder.
			return std::filesystem::is_regular_file(std::filesystem::current_path() / SFSE::plugins_folder / SFSE::required_address_library_file(game_version()));
		}

		// The real host's decision on the plug-in file, taken before any of its code runs.
		std::optional<std::string> loading_refusal(const std::filesystem::path& a_dll)
		{
			// An empty result means that the plug-in may load. A file without a version record is
			// refused with the reason read_version_data gives, before the build is looked at.
			auto data = read_version_data(a_dll);
			if (!data.record) {
				return std::move(data.missing);
			}
			const auto era = SFSE::host_era_for(game_version());
			// A build that no host serves is an error in the scenario and not a verdict on the
			// plug-in, so it throws.
			if (!era) {
				throw std::runtime_error("no host release serves game build " + game_version().to_text());
			}
			const auto refusal = SFSE::host_refusal(*data.record, *era, { game_version(), address_library_present(), host_version });
			return refusal ? std::optional<std::string>{ *refusal } : std::nullopt;
		}

		// The game's places in a format: the sprint routine, the player global, the script's
		// routines in the build's layout and the vtable; and the largest filler ID, which
		// bounds a format-5 file's slots.
		struct Numbering
		{
			std::uint64_t sprint_routine;
			std::uint64_t player_pointer;
			std::uint64_t vtable;
			// Picks the member of ScriptRoutine that holds the ID in this format, so that
			// game_places serves both formats.
			std::uint64_t game::ScriptRoutine::*script_id;
			// Must leave room for filler_count different IDs, or the drawing in library_entries
			// would not end.
			std::uint64_t                       largest_id;
		};

		constexpr Numbering format_2_ids{ game::sprint_routine_id, game::player_pointer_id, game::vtable_id, &game::ScriptRoutine::id, 2'000'000 };
		constexpr Numbering format_5_ids{ game::sprint_routine_id_5, game::player_pointer_id_5, game::vtable_id_5, &game::ScriptRoutine::id_5, 500'000 };

		// The offsets are taken from the running image, so a library made here fits the program
		// that made it, whichever build it names.
		std::vector<addresslib::Entry> game_places(const REL::Version& a_build, const Numbering& a_ids)
		{
			std::vector<addresslib::Entry> places{
				{ a_ids.sprint_routine, game::image_offset(reinterpret_cast<const void*>(&game_sprint_routine)), std::nullopt },
				{ a_ids.player_pointer, game::image_offset(&game_player), std::nullopt },
				{ a_ids.vtable, game::image_offset(&game_vtable), std::nullopt },
			};
			const auto& layout = game::layout_of(a_build);
			for (const auto& routine : game::script_routines) {
				places.push_back({ routine.*a_ids.script_id, game::image_offset(reinterpret_cast<const void*>(game::routine_in(layout, routine))), std::nullopt });
			}
			return places;
		}

		std::vector<addresslib::Entry> library_entries(const Library& a_library, const Numbering& a_ids)
		{
			auto       entries = game_places(a_library.version, a_ids);
			// Kept because the loop appends to the list; measured against the growing size, it
			// would add neighbours of neighbours without end.
			const auto places = entries.size();
			// Neighbours of the places' IDs, so that only an exact match finds them, then the rest.
			for (std::size_t i = 0; i < places; ++i) {
				// Both IDs are computed before the first push_back, so a reallocation of entries
				// does not disturb them.
				for (const auto id : { entries[i].id - 1, entries[i].id + 1 }) {
					// Keeps the made-up offset between 0x1000 and 0x7FFF.
					entries.push_back({ id, 0x1000 + id % 0x7000, std::nullopt });
				}
			}
			std::mt19937_64                              random{ shuffle_seed };
			std::uniform_int_distribution<std::uint64_t> ids{ 1, a_ids.largest_id };
			std::uniform_int_distribution<std::uint64_t> offsets{ 0x1000, 0x3FFFFFF };
			while (entries.size() < filler_count) {
				const auto id = ids(random);
				// An ID already in the list is drawn again, so a filler neither repeats another
				// nor hides a place or a neighbour.
				const auto taken = std::ranges::count(entries, id, &addresslib::Entry::id) != 0;
				if (!taken) {
					// Every other offset a multiple of the unit, so that scaled modes occur.
					const auto offset = offsets(random);
					// At an even count the low three bits are cleared: 0x1235 becomes 0x1230.
					entries.push_back({ id, entries.size() % 2 ? offset : offset & ~std::uint64_t{ offset_unit - 1 }, std::nullopt });
				}
			}
			// Done after the filling, as a random draw could otherwise bring an omitted ID back.
			// The library is then shorter by the entries removed.
			std::erase_if(entries, [&](const addresslib::Entry& a_entry) { return std::ranges::count(a_library.omitted_ids, a_entry.id) != 0; });
			// Spreads the places, which were added first, over the whole list.
			std::ranges::shuffle(entries, random);

			// Absolute modes for some entries beside the encoder's smallest ones.
			for (std::size_t i = 0; i < entries.size(); ++i) {
				// Goes by the position after the shuffle: 0, 3, 6 and so on get the first type, 1,
				// 4, 7 the second, and 2, 5, 8 stay without one, which leaves the choice to the
				// encoder.
				if (i % 3 == 0) {
					entries[i].type = 0x00;  // 8-byte ID, 8-byte offset
				} else if (i % 3 == 1) {
					// Drawn IDs end at 2,000,000 and drawn offsets at 0x3FFFFFF, so both fit in
					// four bytes.
					entries[i].type = 0x77;  // 4-byte ID, 4-byte offset
				}
			}
			return entries;
		}
	}

	const REL::Version& game_version()
	{
		// Read from the resource on the first call and kept. If the reading throws, the next call
		// tries again.
		static const auto version = read_game_version();
		return version;
	}

	std::uint32_t library_format(const REL::Version& a_game)
	{
		const auto era = SFSE::host_era_for(a_game);
		// A build that no host serves has no era and falls to format 2.
		const auto format_5 = era && (era->address_bits & SFSE::PluginVersionRecord::address_independence_bits::address_library_format_5) != 0;
		return format_5 ? REL::database::format_5 : REL::database::format_2;
	}

	std::vector<std::byte> encode_library(const Library& a_library)
	{
		// The library's own version decides the format, not that of the running game, so a
		// scenario can write a library for another build.
		if (library_format(a_library.version) == REL::database::format_5) {
			std::vector<REL::database::entry_t> pairs;
			if (!a_library.empty) {
				for (const auto& entry : library_entries(a_library, format_5_ids)) {
					// Only the ID and the offset go on; the types that library_entries sets have
					// no place in a slot file.
					pairs.push_back({ entry.id, entry.offset });
				}
			}
			return addresslib::encode(addresslib::SlotFile{ a_library.version, std::string{ library_label }, addresslib::slots_for(pairs) });
		}
		addresslib::File file{ a_library.version, std::string{ library_label }, offset_unit, {} };
		// An empty library still gets its header, with the version and the label.
		if (!a_library.empty) {
			file.entries = library_entries(a_library, format_2_ids);
		}
		return addresslib::encode(file);
	}

	std::size_t first_entry_offset()
	{
		// Format, four version words, label length and label, offset unit, entry count.
		return 4 + 16 + 4 + library_label.size() + 4 + 4;
	}

	std::string library_file_name(Platform a_platform, const REL::Version& a_game)
	{
		return SFSE::address_library_file(a_game, a_platform == Platform::steam ? REL::RuntimePlatform::steam : REL::RuntimePlatform::microsoft_store);
	}

	std::filesystem::path library_path(Platform a_platform)
	{
		return std::filesystem::current_path() / SFSE::plugins_folder / library_file_name(a_platform);
	}

	void write_library(Platform a_platform, std::span<const std::byte> a_bytes)
	{
		const auto path = library_path(a_platform);
		std::filesystem::create_directories(path.parent_path());
		std::ofstream out{ path, std::ios::binary | std::ios::trunc };
		out.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size()));
		// One test covers a failed opening and a failed write, since the stream stays failed.
		if (!out) {
			throw std::runtime_error("cannot write the address library");
		}
	}

	std::wstring mapping_name(Platform a_platform)
	{
		const auto name = "AddressLib-Offsets-v" + std::to_string(library_format(game_version())) + "-" + game_version().to_text("-") + (a_platform == Platform::steam ? "-0" : "-1");
		// Widens each char by itself, which is right because the name is plain ASCII.
		return { name.begin(), name.end() };
	}

	bool mapping_exists(Platform a_platform)
	{
		// The handle closes again at once, so the test does not keep the mapping alive. A mapping
		// that cannot be opened for another reason also counts as missing.
		return support::UniqueHandle{ ::OpenFileMappingW(FILE_MAP_READ, FALSE, mapping_name(a_platform).c_str()) }.valid();
	}

	// Opens a mapping that is already there and never creates one, so the table must have been
	// made before. Write access is for retarget.
	SharedTable::SharedTable(Platform a_platform) :
		_handle(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mapping_name(a_platform).c_str()))
	{
		if (!_handle.valid()) {
			throw std::runtime_error("no shared table");
		}
		// The size must not exceed that of the mapping, or the view fails; entries relies on the
		// same count.
		_view.reset(::MapViewOfFile(_handle.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, library_entry_count * sizeof(REL::database::entry_t)));
		if (!_view.valid()) {
			throw std::runtime_error("cannot map the shared table");
		}
	}

	std::span<REL::database::entry_t> SharedTable::entries() const noexcept
	{
		return { static_cast<REL::database::entry_t*>(_view.get()), library_entry_count };
	}

	// Changes the shared memory itself, so the new offset shows in other views of the mapping. The
	// search goes through the entries one by one and needs no order.
	void SharedTable::retarget(std::uint64_t a_id, std::uint64_t a_offset) const
	{
		const auto table = entries();
		const auto entry = std::ranges::find(table, a_id, &REL::database::entry_t::id);
		if (entry == table.end()) {
			throw std::runtime_error("the ID is not in the shared table");
		}
		entry->offset = a_offset;
	}

	std::filesystem::path beside_program(const std::filesystem::path& a_file)
	{
		// Starts from the program's folder, while library_path starts from the working directory.
		return standin::own_program().parent_path() / a_file;
	}

	Host::Host(const Setup& a_setup) :
		_setup(a_setup)
	{
		if (active) {
			throw std::logic_error("one host per process");
		}
		// From here on the functions in the tables find this host.
		active = this;
		game::blank_other_layouts(game_version());
		load_interface.runtime_version = SFSE::pack_version(game_version());
		messaging.version = a_setup.messaging.version;
		trampoline.version = a_setup.trampoline.version;
		menu.version = a_setup.menu.version;
		task.version = a_setup.task.version;
		const auto& nulls = a_setup.null_functions;
		// Both cases are assigned because the tables outlive a Host and may hold an earlier one's
		// nulls. The host:: is needed since the bare name would mean the member here.
		load_interface.query_interface = nulls.query_interface ? nullptr : &host::query_interface;
		load_interface.get_plugin_handle = nulls.get_plugin_handle ? nullptr : &host::get_plugin_handle;
		messaging.register_listener = nulls.register_listener ? nullptr : &host::register_listener;
		trampoline.allocate_branch_memory = nulls.allocate_branch_memory ? nullptr : &host::allocate_branch_memory;
		// Otherwise _pool stays empty, and allocate_branch_memory answers null.
		if (a_setup.trampoline.offered && a_setup.pool != BranchPool::null_block) {
			_pool = prepared_pool(a_setup.pool);
		}
	}

	Host::~Host()
	{
		// Lets the process make another Host. The plug-in stays loaded, and a call from it now
		// ends in the exception of Host::current.
		active = nullptr;
	}

	Host& Host::current()
	{
		if (!active) {
			throw std::logic_error("no host");
		}
		return *active;
	}

	std::span<const std::byte> Host::pool_page() const noexcept
	{
		return { _pool.get(), _pool.valid() ? page_size : 0 };
	}

	// Returns false both when the rules refuse the plug-in and when its entry answers false; a
	// failure to load or a missing entry throws. The Steam library goes first, so that it is in
	// the process before the plug-in's code runs.
	bool Host::load_plugin()
	{
		// The host keeps what it loads for the life of the game: nothing here is freed.
		if (_setup.platform == Platform::steam && !::LoadLibraryW(beside_program(steam_file).c_str())) {
			throw std::runtime_error("cannot load the Steam library");
		}
		const auto path = beside_program(_setup.plugin);
		// Decided from the file alone, because LoadLibraryW would already run the plug-in's code.
		const auto refusal = _setup.skip_loading_rules ? std::nullopt : loading_refusal(path);
		report("host_decision", _setup.skip_loading_rules ? rules_skipped : refusal ? std::string_view{ *refusal } :
																					  loads_decision);
		if (refusal) {
			return false;
		}
		// The two clock readings enclose the loading and nothing else; the time is reported only
		// once the load is known to have worked.
		const auto loading = standin::clock::now();
		_plugin = ::LoadLibraryW(path.c_str());
		const auto loaded = standin::clock::now();
		if (!_plugin) {
			throw std::runtime_error("cannot load the plug-in");
		}
		standin::report_library_time(std::chrono::duration_cast<standin::microseconds>(loaded - loading));
		// Needs the loaded module and must come before the call of the entry, or a message box
		// shown there would be missed.
		standin::intercept_message_box(_plugin);
		using load_t = bool (*)(const LoadInterface*);
		const auto load = reinterpret_cast<load_t>(reinterpret_cast<void*>(::GetProcAddress(_plugin, "SFSEPlugin_Load")));
		if (!load) {
			throw std::runtime_error("the plug-in has no load entry");
		}
		// Started right before the call, so that the queries the plug-in makes from its entry fall
		// within the measured time.
		_entry_clock.start();
		const auto answer = load(_setup.null_load_interface ? nullptr : &load_interface);
		standin::report_entry_time(_entry_clock.stop());
		return answer;
	}

	void Host::interface_queried() noexcept
	{
		_entry_clock.interface_queried();
	}

	void Host::send_message(std::uint32_t a_type)
	{
		// Lives on the stack and is shared by the listeners, so its address is good only during
		// their calls.
		Message message{ host_sender.data(), a_type, 0, nullptr };
		for (const auto listener : _listeners) {
			listener(&message);
		}
	}

	// The tables are globals, so a pointer given out stays valid after the Host is gone. An
	// unknown ID and an interface not offered both give null.
	void* Host::query_interface(std::uint32_t a_id)
	{
		switch (a_id) {
		case messaging_id:
			return _setup.messaging.offered ? &messaging : nullptr;
		case trampoline_id:
			return _setup.trampoline.offered ? &trampoline : nullptr;
		case menu_id:
			return _setup.menu.offered ? &menu : nullptr;
		case task_id:
			return _setup.task.offered ? &task : nullptr;
		default:
			return nullptr;
		}
	}

	void* Host::allocate_branch_memory(std::uint32_t, std::uint64_t a_size)
	{
		// Nothing is used up: each request that fits gets the start of the same page. A size of
		// 0x1000 is granted and 0x1001 is refused.
		return a_size <= page_size ? _pool.get() : nullptr;
	}

	bool Host::register_listener(std::uint32_t, const char* a_sender, Listener a_listener)
	{
		// The null test comes before the comparison, which would read the text. Only the host's
		// own name is accepted, compared by content and not by address.
		if (_setup.refuse_registration || !a_sender || a_sender != host_sender) {
			return false;
		}
		_listeners.push_back(a_listener);
		return true;
	}
}
