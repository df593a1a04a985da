// The child processes of the ID tests. What they do is set by environment entries:
// MQ_STEAM=1 loads the stand-in Steam module first; MQ_VERSION is the version a
// separate database is loaded for, MQ_FORMAT the format it states (2 when absent) and
// MQ_PATH its file (the one found in the current directory when absent); MQ_IDS and
// MQ_OFFSETS are comma-separated decimal lookups, each printed in hexadecimal on a line
// of its own; with MQ_OPTIONAL=1 the IDs are optional places, and one that the library
// lacks prints "-".
#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "LibraryFolder.h"
#include "MessageBoxHook.h"
#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/HostConventions.h"
#include "SFSE/Logger.h"
#include "SFSE/OwnVersionRecord.h"
#include "support/Error.h"
#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"

namespace
{
	// Each scenario stands for a plug-in whose SFSE::Init has stated where the host keeps
	// the address library.
	const bool library_located = (REL::IDDatabase::state_library_location(&SFSE::address_library_path), true);

	std::string environment(const char* a_name)
	{
		const auto value = std::getenv(a_name);
		return value ? value : "";
	}

	std::vector<std::uint64_t> numbers(const char* a_name)
	{
		std::vector<std::uint64_t> values;
		const auto                 text = environment(a_name);
		for (std::size_t pos = 0; pos < text.size();) {
			auto end = text.find(',', pos);
			end = end == std::string::npos ? text.size() : end;
			values.push_back(std::stoull(text.substr(pos, end - pos)));
			pos = end + 1;
		}
		return values;
	}

	REL::Version version_from_environment()
	{
		const auto text = environment("MQ_VERSION");
		return REL::parse_product_version(std::wstring(text.begin(), text.end()));
	}

	void print(const std::string& a_line)
	{
		std::fputs((a_line + "\n").c_str(), stdout);
	}

	void load_steam_module_if_asked()
	{
		if (environment("MQ_STEAM") == "1" && !::LoadLibraryW(L"steam_api64.dll")) {
			print("steam_api64.dll did not load");
		}
	}

	// Prints the path the database finds and the platform it detected.
	MQ_CHILD_SCENARIO(find_library)
	{
		load_steam_module_if_asked();
		REL::IDDatabase database;
		print(test::utf8(database.addresslib_filename()));
		print(std::to_string(static_cast<int>(database.platform())));
	}

	std::uint32_t format_from_environment()
	{
		const auto text = environment("MQ_FORMAT");
		return text.empty() ? REL::database::format_2 : static_cast<std::uint32_t>(std::stoul(text));
	}

	// A separate database for MQ_VERSION and MQ_FORMAT.
	MQ_CHILD_SCENARIO(load_for_version)
	{
		load_steam_module_if_asked();
		REL::IDDatabase database{ format_from_environment() };
		const auto      given = environment("MQ_PATH");
		const auto      path = given.empty() ? database.addresslib_filename() : std::wstring(given.begin(), given.end());
		database.load_file(path, version_from_environment());
		const auto optional = environment("MQ_OPTIONAL") == "1";
		for (const auto id : numbers("MQ_IDS")) {
			const auto offset = optional ? database.find_offset(id) : database.id2offset(id);
			print(offset ? fmt::format("{:x}", *offset) : "-");
		}
		for (const auto offset : numbers("MQ_OFFSETS")) {
			print(fmt::format("{:x}", database.offset2id(offset)));
		}
	}

	// The plug-in's database: for each ID its offset and its address minus the game's base.
	MQ_CHILD_SCENARIO(look_up)
	{
		load_steam_module_if_asked();
		(void)REL::IDDatabase::instance();
		for (const auto id : numbers("MQ_IDS")) {
			const auto address = REL::AddressId{ id }.address();
			print(fmt::format("{:x} {:x}", REL::IDDatabase::instance().id2offset(id), address - REL::game_module().base()));
		}
		for (const auto offset : numbers("MQ_OFFSETS")) {
			print(fmt::format("{:x}", REL::database::Offset2ID{}(offset)));
		}
	}

	// A plug-in that handles a refused load itself: the damaged file MQ_BAD for MQ_VERSION is
	// refused while its table is filled, then the database loads the good file in the game's
	// folder. Prints the refusal, whether the half-filled table is still there for another
	// module to open, and the offsets of MQ_IDS.
	MQ_CHILD_SCENARIO(refused_load_then_a_good_one)
	{
		const auto      version = version_from_environment();
		const auto      bad = environment("MQ_BAD");
		REL::IDDatabase database;
		const auto      good = database.addresslib_filename();
		try {
			database.load_file(std::wstring(bad.begin(), bad.end()), version);
			print("loaded");
		} catch (const support::Error& e) {
			print(std::string{ "refused: " } + e.what());
		}
		const support::UniqueHandle left{ ::OpenFileMappingW(FILE_MAP_READ, FALSE, test::mapping_name(version, test::Platform::microsoft_store).c_str()) };
		print(left.valid() ? "the half-filled table is left" : "no table is left");
		database.load_file(good, version);
		for (const auto id : numbers("MQ_IDS")) {
			print(fmt::format("{:x}", database.id2offset(id)));
		}
	}

	// A plug-in with optional places: each one that the library lacks is skipped with a
	// warning, and the plug-in goes on. Prints the address minus the game's base of each
	// place found, then that it ran on.
	MQ_CHILD_SCENARIO(optional_places)
	{
		for (const auto id : numbers("MQ_IDS")) {
			if (const auto address = REL::AddressId{ id }.find_address()) {
				print(fmt::format("{:x}", *address - REL::game_module().base()));
			} else {
				SFSE::log::emit(SFSE::log::level::warning, "ID {} is not in this game's address library: its feature is left out", id);
			}
		}
		print("ran on");
	}

	// Waits until the first use has created the shared table and tells whether it is still
	// being filled: its first slot holds the smallest ID, 1, only once it is sorted.
	class FirstUseWatch
	{
	public:
		FirstUseWatch()
		{
			const auto name = test::mapping_name(test::game_version, test::Platform::steam);
			for (;;) {
				_mapping.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
				if (_mapping.valid()) {
					break;
				}
				std::this_thread::yield();
			}
			_view.reset(::MapViewOfFile(_mapping.get(), FILE_MAP_READ, 0, 0, sizeof(REL::database::entry_t)));
		}

		[[nodiscard]] bool loading() const noexcept { return static_cast<const REL::database::entry_t*>(_view.get())->id != 1; }

	private:
		support::UniqueHandle     _mapping;
		support::UniqueMappedView _view;
	};

	bool complete(std::span<const REL::database::entry_t> a_table)
	{
		auto whole = a_table.size() == test::large_table_count;
		for (std::size_t i = 0; whole && i < a_table.size(); ++i) {
			whole = a_table[i] == test::large_table_entry(i);
		}
		return whole;
	}

	// Another module by the documented names: it holds "{mapping name}-Lock" while it makes
	// the table and fills it. A first use of a separate database for MQ_VERSION begins
	// meanwhile. Prints whether it was still waiting at the release, and whether it then
	// saw the whole table.
	MQ_CHILD_SCENARIO(lock_held_by_another_module)
	{
		constexpr auto                  grace = std::chrono::milliseconds{ 200 };  // for the first use to reach the lock
		const auto                      version = version_from_environment();
		const auto                      name = test::mapping_name(version, test::Platform::microsoft_store);
		const support::UniqueHandle     lock{ ::CreateMutexW(nullptr, TRUE, (name + L"-Lock").c_str()) };
		const auto                      size = test::large_table_count * sizeof(REL::database::entry_t);
		const support::UniqueHandle     mapping{ ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name.c_str()) };
		const support::UniqueMappedView view{ ::MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size) };
		const auto                      table = static_cast<REL::database::entry_t*>(view.get());
		std::atomic<bool>               done{ false };
		if (!lock.valid() || !table) {
			print("the other module's lock or table could not be made");
			return;
		}

		REL::IDDatabase database;
		std::thread     first_use{ [&] {
			database.load_file(database.addresslib_filename(), version);
			done = true;
		} };
		std::this_thread::sleep_for(grace);
		for (std::size_t slot = 0; slot < test::large_table_count; ++slot) {
			table[slot] = test::large_table_entry(slot);
		}
		const bool waiting = !done;
		::ReleaseMutex(lock.get());
		first_use.join();

		print(fmt::format("waiting {} complete {}", waiting, complete(database.table())));
	}

	// The shared table's lock for MQ_VERSION, by its documented name, as a module opens it.
	support::UniqueHandle open_lock()
	{
		const auto name = test::mapping_name(version_from_environment(), test::Platform::microsoft_store) + L"-Lock";
		return support::UniqueHandle{ ::CreateMutexW(nullptr, FALSE, name.c_str()) };
	}

	// Takes the lock and ends without releasing it, as a game that crashes in its load.
	MQ_CHILD_SCENARIO(take_lock_and_exit)
	{
		const auto lock = open_lock();
		print(::WaitForSingleObject(lock.get(), 0) == WAIT_OBJECT_0 ? "taken" : "not taken");
	}

	// Another module has the lock open while a separate database for MQ_VERSION loads on
	// this thread, which then lives on. Prints the offsets of MQ_IDS, then whether the other
	// module, on a thread of its own, takes the lock at once.
	MQ_CHILD_SCENARIO(lock_open_while_loading)
	{
		const auto      lock = open_lock();
		REL::IDDatabase database;
		database.load_file(database.addresslib_filename(), version_from_environment());
		for (const auto id : numbers("MQ_IDS")) {
			print(fmt::format("{:x}", database.id2offset(id)));
		}
		const auto other_module = [&] {
			const auto wait = ::WaitForSingleObject(lock.get(), 0);
			print(wait == WAIT_OBJECT_0 ? "taken at once" : fmt::format("the wait answered {}", wait));
			::ReleaseMutex(lock.get());
		};
		std::thread(other_module).join();
	}

	// Two first uses at once: this thread's begins while another thread's load decodes
	// the large table in steam_api64's folder. Prints what it saw.
	MQ_CHILD_SCENARIO(concurrent_first_use)
	{
		load_steam_module_if_asked();
		std::thread first{ [] { (void)REL::IDDatabase::instance(); } };

		const FirstUseWatch watch;
		// A second load would now fail to find the file.
		const auto path = test::library_relative_path(test::Platform::steam).wstring();
		const auto moved = ::MoveFileW(path.c_str(), (path + L".moved").c_str()) != 0;
		const auto loading = watch.loading();

		const auto whole = complete(REL::IDDatabase::instance().table());
		first.join();
		print(fmt::format("moved {} loading {} complete {}", moved, loading, whole));
	}

	using probe_table_t = std::size_t (*)(const REL::database::entry_t**);
	using probe_stated_formats_t = void (*)(REL::StatedFormats*);
	using probe_place_offset_t = std::uint64_t (*)(const REL::AddressId*);

	HMODULE load_probe(const wchar_t* a_name)
	{
		const auto probe = ::LoadLibraryW(a_name);
		if (!probe) {
			print("the probe did not load");
			std::exit(EXIT_FAILURE);
		}
		standin::intercept_message_box(probe);
		return probe;
	}

	template <class Entry>
	Entry probe_entry(HMODULE a_probe, const char* a_name)
	{
		return reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(a_probe, a_name)));
	}

	// Two modules' first uses at once: the second's begins while the first module decodes
	// the large table. Prints what it saw.
	MQ_CHILD_SCENARIO(two_modules)
	{
		load_steam_module_if_asked();
		const auto  first_module = probe_entry<probe_table_t>(load_probe(L"id_probe.dll"), "probe_table");
		const auto  second_module = probe_entry<probe_table_t>(load_probe(L"id_probe_copy.dll"), "probe_table");
		std::thread first{ [&] {
			const REL::database::entry_t*ignored = nullptr;
			(void)first_module(&ignored);
		} };

		const FirstUseWatch           watch;
		const auto                    loading = watch.loading();
		const REL::database::entry_t* table = nullptr;
		const auto                    count = second_module(&table);
		const auto                    whole = complete({ table, count });
		first.join();
		print(fmt::format("loading {} complete {}", loading, whole));
	}

	std::string formats_text(const REL::StatedFormats& a_formats)
	{
		if (!a_formats.uses_library()) {
			return "signatures alone";
		}
		return a_formats.both() ? "2 and 5" : a_formats.format_5 ? "5" :
																   "2";
	}

	// The probe with MQ_BITS as its address-library bits.
	HMODULE probe_stating_bits()
	{
		const auto probe = load_probe(L"id_probe.dll");
		probe_entry<SFSE::PluginVersionRecord*>(probe, SFSE::PluginVersionRecord::export_name)->address_independence = static_cast<std::uint32_t>(std::stoul(environment("MQ_BITS")));
		return probe;
	}

	// The formats a module states through its record, with MQ_BITS as its address-library
	// bits, or the test program's own, which exports no record, when MQ_BITS is absent.
	MQ_CHILD_SCENARIO(stated_format)
	{
		if (environment("MQ_BITS").empty()) {
			print(formats_text(SFSE::stated_formats()));
			return;
		}
		REL::StatedFormats stated;
		probe_entry<probe_stated_formats_t>(probe_stating_bits(), "probe_stated_formats")(&stated);
		print(formats_text(stated));
	}

	// One place resolved by the probe with MQ_BITS as its bits, on the platform MQ_STEAM
	// says: by the single ID MQ_ID, or by the pair MQ_ID_2 and MQ_ID_5, either of which may
	// be absent. Prints its offset.
	MQ_CHILD_SCENARIO(resolve_place)
	{
		load_steam_module_if_asked();
		const auto probe = probe_stating_bits();
		const auto number = [](const char* a_name) { return environment(a_name).empty() ? std::nullopt : std::optional{ std::stoull(environment(a_name)) }; };
		const auto single = number("MQ_ID");
		const auto place = single ? REL::AddressId{ *single } : REL::AddressId{ REL::IdPair{ number("MQ_ID_2"), number("MQ_ID_5") } };
		print(fmt::format("{:x}", probe_entry<probe_place_offset_t>(probe, "probe_place_offset")(&place)));
	}
}
