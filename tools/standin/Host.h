#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LoadTiming.h"
#include "REL/ID.h"
#include "REL/Version.h"
#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"
#include "support/UniqueVirtualMemory.h"

// The script extender's side of the stand-in game. The real host lives in the game
// process, so this one does too: it writes the game's address-library file, offers its
// records, decides from the plug-in's record as the real host does whether to load it,
// loads it, watches its message box and delivers messages. Every call the plug-in makes
// into it is reported (see Report.h) the moment it happens.

namespace host
{
	// The running game's build: the version resource of this program, as the plug-in reads it.
	[[nodiscard]] const REL::Version& game_version();

	inline constexpr std::uint32_t plugin_handle = 0x2A;
	inline constexpr std::size_t   branch_pool_size = 16;
	inline constexpr std::uint8_t  pool_fill = 0x5A;  // what the host's pool holds before the plug-in gets it
	inline constexpr wchar_t       plugin_file[] = L"Moravelquintarde.dll";
	inline constexpr wchar_t       steam_file[] = L"steam_api64.dll";

	// The "host_decision" of a plug-in that the rules let through.
	inline constexpr std::string_view loads_decision = "loads";

	enum class Platform
	{
		steam,
		microsoft_store
	};

	enum class BranchPool
	{
		given,         // a block within reach of the game's code
		null_block,    // the record is there but hands out nothing
		out_of_reach,  // a block more than 2 GiB away from the game's code
	};

	struct Record
	{
		bool          offered{ true };
		std::uint32_t version{ 1 };
	};

	// Records handed over with a null function pointer in them.
	struct NullFunctions
	{
		bool query_interface{ false };
		bool get_plugin_handle{ false };
		bool register_listener{ false };
		bool allocate_branch_memory{ false };
	};

	struct Setup
	{
		Platform      platform{ Platform::steam };
		bool          null_load_interface{ false };
		Record        messaging{ true, 1 };
		Record        trampoline{ true, 1 };
		Record        menu{ true, 2 };
		Record        task{ true, 1 };
		bool          refuse_registration{ false };
		BranchPool    pool{ BranchPool::given };
		NullFunctions null_functions{};
		// Loads the plug-in whatever its record says, for a scenario that reaches past a check
		// the real host makes first; the host reports that it skipped them.
		bool skip_loading_rules{ false };

		// The DLL that the host loads; a relative path is taken from beside the program.
		std::filesystem::path plugin{ plugin_file };
	};

	// The address-library format of a game build's file, as its host release reads it: 2 up
	// to 1.14.74, 5 from 1.15.216 on.
	[[nodiscard]] std::uint32_t library_format(const REL::Version& a_game);

	// The game's address library, in the format of its version: the sprint routine, the
	// player global, the script's routines in the build's layout and their vtable at their
	// real offsets among filler entries; in format 2 shuffled, in mixed modes.
	struct Library
	{
		REL::Version               version{ game_version() };
		std::vector<std::uint64_t> omitted_ids{};
		bool                       empty{ false };
	};

	[[nodiscard]] std::vector<std::byte> encode_library(const Library& a_library = {});
	inline constexpr std::size_t         library_entry_count = 300;  // of the full library

	// The named shared memory in which the plug-in keeps the decoded table.
	[[nodiscard]] std::wstring mapping_name(Platform a_platform);
	[[nodiscard]] bool         mapping_exists(Platform a_platform);

	// The full library's decoded table as the plug-in shares it with every other module.
	class SharedTable
	{
	public:
		explicit SharedTable(Platform a_platform);
		SharedTable(const SharedTable&) = delete;
		SharedTable& operator=(const SharedTable&) = delete;

		[[nodiscard]] std::span<REL::database::entry_t> entries() const noexcept;

		// Points an ID at another offset, as if the library said so.
		void retarget(std::uint64_t a_id, std::uint64_t a_offset) const;

	private:
		support::UniqueHandle     _handle;
		support::UniqueMappedView _view;
	};

	// Where the plug-in looks for the file: under the current directory; the file's name for
	// a build, by default the running game's.
	[[nodiscard]] std::filesystem::path library_path(Platform a_platform);
	[[nodiscard]] std::string           library_file_name(Platform a_platform, const REL::Version& a_game = game_version());
	void                                write_library(Platform a_platform, std::span<const std::byte> a_bytes);

	// Where the type byte of the first entry lies in an encoded file.
	[[nodiscard]] std::size_t first_entry_offset();

	class Host
	{
	public:
		// The game starts with its host: it blanks the layouts of the script's routines that
		// its build does not use (game::blank_other_layouts).
		explicit Host(const Setup& a_setup);
		~Host();

		Host(const Host&) = delete;
		Host& operator=(const Host&) = delete;

		// Loads the plug-in from beside this program (the Steam library first, for the
		// Steam build), intercepts its message box and calls its load entry, reporting how
		// long LoadLibrary and the entry took (see LoadTiming.h). Before that it
		// reads the record without running the plug-in's code and applies the loading rules
		// of the host release for this game build, reporting "host_decision": "loads", or the
		// message it passes the plug-in over with, and then returns false.
		bool load_plugin();

		// Delivers a message to the listeners registered for "SFSE".
		void send_message(std::uint32_t a_type);

		[[nodiscard]] HMODULE                    plugin() const noexcept { return _plugin; }
		[[nodiscard]] std::span<const std::byte> pool_page() const noexcept;

		// Host callbacks reach the one host of the process through this.
		static Host& current();

		void* query_interface(std::uint32_t a_id);
		void* allocate_branch_memory(std::uint32_t a_handle, std::uint64_t a_size);
		bool  register_listener(std::uint32_t a_handle, const char* a_sender, void (*a_listener)(void*));
		// A query of the load interface returns: the plug-in's handle or an interface.
		void interface_queried() noexcept;

	private:
		Setup                        _setup;
		support::UniqueVirtualMemory _pool;
		HMODULE                      _plugin{ nullptr };
		std::vector<void (*)(void*)> _listeners;
		standin::EntryClock          _entry_clock;
	};

	[[nodiscard]] std::filesystem::path beside_program(const std::filesystem::path& a_file);
}
