// The child processes of the ID tests. What they do is set by environment entries:
// MQ_STEAM=1 loads the stand-in Steam module first; MQ_VERSION is the version a
// separate database is loaded for; MQ_IDS and MQ_OFFSETS are comma-separated
// decimal lookups, each printed in hexadecimal on a line of its own.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "LibraryFolder.h"
#include "REL/ID.h"
#include "REL/Module.h"

namespace
{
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

	// A separate database for MQ_VERSION, from the file found in the current directory.
	MQ_CHILD_SCENARIO(load_for_version)
	{
		load_steam_module_if_asked();
		REL::IDDatabase database;
		const auto      path = database.addresslib_filename();
		database.load_file(path, version_from_environment());
		for (const auto id : numbers("MQ_IDS")) {
			print(fmt::format("{:x}", database.id2offset(id)));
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

	// Two first uses at once: this thread's begins while another thread's load decodes
	// the large table in steam_api64's folder. Prints what it saw.
	MQ_CHILD_SCENARIO(concurrent_first_use)
	{
		load_steam_module_if_asked();
		std::thread first{ [] { (void)REL::IDDatabase::instance(); } };

		const auto name = test::mapping_name(test::game_version, test::Platform::steam);
		HANDLE     mapping = nullptr;
		while (!(mapping = ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()))) {
			std::this_thread::yield();
		}
		const auto view = static_cast<const REL::database::entry_t*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(REL::database::entry_t)));
		// A second load would now fail to find the file.
		const auto path = test::library_relative_path(test::Platform::steam).wstring();
		const auto moved = ::MoveFileW(path.c_str(), (path + L".moved").c_str()) != 0;
		// The first slot holds the smallest ID, 1, only once the table is sorted.
		const auto loading = view[0].id != 1;

		const auto table = REL::IDDatabase::instance().table();
		auto       complete = table.size() == test::large_table_count;
		for (std::size_t i = 0; complete && i < table.size(); ++i) {
			complete = table[i] == test::large_table_entry(i);
		}
		first.join();
		print(fmt::format("moved {} loading {} complete {}", moved, loading, complete));
		::UnmapViewOfFile(view);
		::CloseHandle(mapping);
	}
}
