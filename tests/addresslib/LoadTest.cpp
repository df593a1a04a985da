// Loading files into separate databases. Mapping names are shared by every process
// under the Wine server and test cases run in parallel, so each case loads for a
// game version of its own (9.x.y.z) and no two cases share a mapping.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "AddressLibBytes.h"
#include "LibraryFolder.h"
#include "addresslib/Encoder.h"
#include "support/UniqueHandle.h"

namespace
{
	using REL::database::entry_t;
	using test::Bytes;
	using test::Platform;

	std::string unsupported(std::uint32_t a_found, std::uint32_t a_stated)
	{
		return fmt::format("Unsupported address library format: {}\nCompiled IDDatabase version: {}\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it.", a_found, a_stated);
	}

	const std::string not_located_message =
		"Failed to locate an appropriate address library with the path: {}\nThis means you are either missing the address library for this specific version of the game or running on unsupported platform.\nPlease continue to the mod page for address library to download an appropriate version or platform. \nIf one is not available, then it is likely that address library has not yet added support for this version of the game or this platform.\nCurrent version: {}\nCurrent platform: {}";

	// A damaged file's report; "{path}" stands for the file's path until the test knows it.
	std::string damaged(std::string_view a_count)
	{
		return fmt::format("The address library file is damaged: {{path}}\nIts header says it {}\nDownload the Address Library again.", a_count);
	}

	std::string with_path(std::string a_message, const std::filesystem::path& a_path)
	{
		constexpr std::string_view placeholder = "{path}";
		if (const auto at = a_message.find(placeholder); at != std::string::npos) {
			a_message.replace(at, placeholder.size(), test::utf8(a_path));
		}
		return a_message;
	}

	std::wstring wide(const std::string& a_text)
	{
		return { a_text.begin(), a_text.end() };
	}

	// A header like the encoder's, with any format number and version words.
	Bytes raw_header(std::uint32_t a_format, std::array<std::uint32_t, 4> a_words, std::uint32_t a_unit, std::uint32_t a_count)
	{
		Bytes bytes;
		bytes.u32(a_format);
		for (const auto word : a_words) {
			bytes.u32(word);
		}
		bytes.u32(0).u32(a_unit).u32(a_count);
		return bytes;
	}

	std::vector<std::byte> small_file(const REL::Version& a_version)
	{
		const entry_t entries[] = { { 3, 0x30 }, { 5, 0x50 } };
		return addresslib::encode(entries, a_version, "small", 16);
	}

	std::vector<std::byte> cut(std::vector<std::byte> a_bytes, std::size_t a_length)
	{
		a_bytes.resize(a_length);
		return a_bytes;
	}

	std::vector<std::byte> small_file_5(const REL::Version& a_version)
	{
		return addresslib::encode(addresslib::SlotFile{ a_version, "small", { 0, 0, 0, 0x30, 0, 0x50 } });
	}

	struct LoadOptions
	{
		Platform      platform{ Platform::microsoft_store };
		std::string   ids;
		std::uint32_t format{ REL::database::format_2 };
	};

	test::ChildResult load_for_version(const test::LibraryFolder& a_folder, const REL::Version& a_version, const LoadOptions& a_options = {})
	{
		return test::run_child("load_for_version", a_folder.in_folder({ L"MQ_VERSION=" + wide(a_version.to_text(".")),
													   L"MQ_STEAM=" + std::wstring{ a_options.platform == Platform::steam ? L"1" : L"0" }, L"MQ_IDS=" + wide(a_options.ids),
													   L"MQ_FORMAT=" + std::to_wstring(a_options.format) }));
	}

	struct FatalCase
	{
		const char*            name;
		REL::Version           version;  // loaded for; the file is written for it unless it says otherwise
		std::vector<std::byte> file;
		const char*            reporter;
		std::string            message;
		Platform               platform{ Platform::microsoft_store };
		std::uint32_t          format{ REL::database::format_2 };  // stated
	};

	TEST(AddressLibLoad, EveryFaultOfTheFileEndsInItsReport)
	{
		const REL::Version cut_entries{ 9, 0, 0, 5 }, cut_header{ 9, 0, 0, 6 }, cut_steam{ 9, 0, 0, 7 }, cut_header5{ 9, 0, 0, 15 };
		constexpr auto     five = REL::database::format_5;

		const FatalCase cases[] = {
			{ "format 3", { 9, 0, 0, 1 }, raw_header(3, { 9, 0, 0, 1 }, 16, 1).data, "REL/IDFormat.cpp", unsupported(3, 2) },
			{ "format 5 for IDs of format 2", { 9, 0, 0, 9 }, small_file_5({ 9, 0, 0, 9 }), "REL/IDFormat.cpp", unsupported(5, 2) },
			{ "format 2 for IDs of format 5", { 9, 0, 0, 10 }, small_file({ 9, 0, 0, 10 }), "REL/IDFormat.cpp", unsupported(2, 5), Platform::microsoft_store, five },
			{ "format 5, pointer width 4", { 9, 0, 0, 11 }, test::format_5_header(1, "x", 4, 0, { 9, 0, 0, 11 }).u32(0).data, "REL/IDFormat.cpp",
				"Unsupported address library: the field at 0x54, the width of a pointer, is 4 where 8 is the only value known", Platform::microsoft_store, five },
			{ "format 5, slots cut", { 9, 0, 0, 12 }, test::format_5_header(2, "x", 8, 0, { 9, 0, 0, 12 }).u32(0).data, "REL/IDFormat.cpp",
				damaged("holds 2 slots, which take at least 8 bytes, but only 4 bytes follow it."), Platform::microsoft_store, five },
			{ "format 5, no slots", { 9, 0, 0, 13 }, test::format_5_header(0, "x", 8, 0, { 9, 0, 0, 13 }).data, "REL/IDFormat.cpp", damaged("holds no slots."),
				Platform::microsoft_store, five },
			// 100 bytes that would ask for 16 GiB of slots if the count were believed.
			{ "format 5, 100 bytes for 2^32 - 1 slots", { 9, 0, 0, 16 }, test::format_5_header(0xFFFF'FFFF, "x", 8, 0, { 9, 0, 0, 16 }).u32(1).data, "REL/IDFormat.cpp",
				damaged("holds 4294967295 slots, which take at least 17179869180 bytes, but only 4 bytes follow it."), Platform::microsoft_store, five },
			{ "format 5, other version", { 9, 0, 0, 14 }, small_file_5({ 9, 0, 0, 99 }), "REL/ID.cpp", "Address library version mismatch.\nRead-in: 9.0.0.99",
				Platform::microsoft_store, five },
			{ "format 5, cut in the header", cut_header5, cut(small_file_5(cut_header5), 0x5E), "REL/ID.cpp", "", Platform::microsoft_store, five },
			{ "other version", { 9, 0, 0, 2 }, small_file({ 9, 0, 0, 99 }), "REL/ID.cpp", "Address library version mismatch.\nRead-in: 9.0.0.99" },
			{ "bit 3", { 9, 0, 0, 3 }, raw_header(2, { 9, 0, 0, 3 }, 16, 2).u8({ 0x11, 0x18 }).data, "REL/IDFormat.cpp", "unhandled type" },
			{ "scaled, unit 0", { 9, 0, 0, 4 }, raw_header(2, { 9, 0, 0, 4 }, 0, 2).u8({ 0x11, 0x91 }).data, "REL/IDFormat.cpp", "offset unit is 0 but entry 1 is scaled" },
			{ "cut in the entries", cut_entries, cut(small_file(cut_entries), small_file(cut_entries).size() - 1), "REL/ID.cpp", "" },
			{ "cut in the header", cut_header, cut(small_file(cut_header), 30), "REL/ID.cpp", "" },
			{ "cut, Steam", cut_steam, cut(small_file(cut_steam), small_file(cut_steam).size() - 1), "REL/ID.cpp", "", Platform::steam },
			{ "no entries", { 9, 0, 0, 8 }, raw_header(2, { 9, 0, 0, 8 }, 16, 0).data, "REL/IDFormat.cpp", damaged("holds no entries.") },
			// 100 bytes that would ask for 64 GiB of entries.
			{ "100 bytes for 2^32 - 1 entries", { 9, 0, 0, 17 }, raw_header(2, { 9, 0, 0, 17 }, 16, 0xFFFF'FFFF).text(std::string(68, '\x11')).data, "REL/IDFormat.cpp",
				damaged("holds 4294967295 entries, which take at least 4294967295 bytes, but only 68 bytes follow it.") },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			const test::LibraryFolder folder;
			folder.write_library(c.file, c.platform);
			const auto message = !c.message.empty() ? with_path(c.message, folder.library_path(c.platform)) :
													  fmt::format(fmt::runtime(not_located_message), test::utf8(folder.library_path(c.platform)), c.version, c.platform == Platform::steam ? "Steam" : "Microsoft Store");
			EXPECT_TRUE(test::ended_fatally(load_for_version(folder, c.version, { c.platform, {}, c.format }), c.reporter, message));
		}
	}

	TEST(AddressLibLoad, ALoadRefusedWhileItFillsTheTableGivesTheTableUpAndALaterLoadFillsItAnew)
	{
		const REL::Version        version{ 9, 0, 6, 0 };
		const test::LibraryFolder folder;
		folder.write_library(small_file(version));
		// Two entries announced: the first decodes into the table, the second is refused.
		const auto bad = folder.root() / "damaged.bin";
		test::write_file(bad, raw_header(2, { 9, 0, 6, 0 }, 16, 2).u8({ 0x11, 0x18 }).data);

		const auto result = test::run_child("refused_load_then_a_good_one", folder.in_folder({ L"MQ_VERSION=9.0.6.0", L"MQ_BAD=" + bad.wstring(), L"MQ_IDS=3,5" }));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_TRUE(result.boxes.empty());
		EXPECT_EQ(result.output, "refused: unhandled type\nno table is left\n30\n50\n");
	}

	TEST(AddressLibLoad, VersionWordsKeepTheirLowSixteenBits)
	{
		const test::LibraryFolder folder;
		folder.write_library(raw_header(2, { 9, 0x10000, 0x10002, 0xFFFF0009 }, 16, 1).u8({ 0x22, 0x05, 0x30 }).data);
		const auto result = load_for_version(folder, { 9, 0, 2, 9 }, { .ids = "5" });
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "30\n");
	}

	TEST(AddressLibLoad, PlantedMappingIsUsedAsItIsWithoutDecodingOrSorting)
	{
		const REL::Version   version{ 9, 0, 1, 0 };
		const entry_t        planted[] = { { 5, 0x555 }, { 9, 0x999 }, { 7, 0x777 } };
		test::PlantedMapping mapping{ test::mapping_name(version, Platform::microsoft_store), sizeof(planted), std::as_bytes(std::span{ planted }) };

		// Entries that would be fatal if they were decoded.
		const test::LibraryFolder folder;
		folder.write_library(raw_header(2, { 9, 0, 1, 0 }, 16, 3).u8({ 0x08, 0x08, 0x08 }).data);
		const auto result = load_for_version(folder, version, { .ids = "5" });

		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "555\n");
		EXPECT_TRUE(std::ranges::equal(mapping.content(), std::as_bytes(std::span{ planted }))) << "sorted again";
	}

	// Another module's format-5 table, by ID.h's layout: slot count x 4 bytes, slot i the
	// offset of ID i. Two pages, so that a view of another element size cannot map it.
	TEST(AddressLibLoad, PlantedFormatFiveMappingIsUsedAsItIs)
	{
		const REL::Version         version{ 9, 0, 1, 5 };
		constexpr std::uint32_t    slot_count = 2048;
		std::vector<std::uint32_t> planted(slot_count), in_file(slot_count, 0x4444);
		for (std::uint32_t id = 1; id < slot_count; ++id) {
			planted[id] = id * 0x10;
		}
		const auto           bytes = std::as_bytes(std::span{ planted });
		test::PlantedMapping mapping{ test::mapping_name(version, Platform::microsoft_store, REL::database::format_5), bytes.size(), bytes };

		const test::LibraryFolder folder;
		folder.write_library(addresslib::encode(addresslib::SlotFile{ version, "planted", in_file }));
		const auto result = load_for_version(folder, version, { .ids = fmt::format("1,{}", slot_count - 1), .format = REL::database::format_5 });

		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, fmt::format("10\n{:x}\n", (slot_count - 1) * 0x10));
		EXPECT_TRUE(std::ranges::equal(mapping.content(), bytes)) << "written over";
	}

	TEST(AddressLibLoad, PlantedMappingStillHasTheFileOpenedAndItsHeaderChecked)
	{
		const entry_t planted[] = { { 3, 0x30 }, { 5, 0x50 } };
		const struct
		{
			const char*            name;
			REL::Version           version;
			std::vector<std::byte> file;  // none: a directory in its place
			const char*            reporter;
			std::string            message;
		} cases[] = {
			{ "directory", { 9, 0, 2, 1 }, {}, "REL/ID.cpp", "failed to open address library file" },
			{ "format 1", { 9, 0, 2, 2 }, raw_header(1, { 9, 0, 2, 2 }, 16, 2).data, "REL/IDFormat.cpp", unsupported(1, 2) },
			{ "other version", { 9, 0, 2, 3 }, small_file({ 9, 0, 2, 4 }), "REL/ID.cpp", "Address library version mismatch.\nRead-in: 9.0.2.4" },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			test::PlantedMapping      mapping{ test::mapping_name(c.version, Platform::microsoft_store), sizeof(planted), std::as_bytes(std::span{ planted }) };
			const test::LibraryFolder folder;
			if (c.file.empty()) {
				std::filesystem::create_directories(folder.library_path());
			} else {
				folder.write_library(c.file);
			}
			EXPECT_TRUE(test::ended_fatally(load_for_version(folder, c.version, { .ids = "3" }), c.reporter, c.message));
		}
	}

	TEST(AddressLibLoad, PlantedMappingSmallerThanTheTableCannotBeMapped)
	{
		// One page planted; the file announces four pages of entries.
		const REL::Version   version{ 9, 0, 3, 0 };
		constexpr auto       page = 4096u;
		test::PlantedMapping mapping{ test::mapping_name(version, Platform::microsoft_store), page, {} };

		const test::LibraryFolder folder;
		folder.write_library(raw_header(2, { 9, 0, 3, 0 }, 16, 4 * page / 16).text(std::string(4 * page / 16, '\x11')).data);
		EXPECT_TRUE(test::ended_fatally(load_for_version(folder, version), "REL/ID.cpp", "failed to create shared mapping"));
	}

	// The shared table's lock, held by this process as a frozen game would hold it.
	class HeldLock
	{
	public:
		explicit HeldLock(const std::wstring& a_name) :
			_mutex(::CreateMutexW(nullptr, TRUE, a_name.c_str()))
		{}

		HeldLock(const HeldLock&) = delete;
		HeldLock& operator=(const HeldLock&) = delete;

		~HeldLock() { ::ReleaseMutex(_mutex.get()); }

	private:
		support::UniqueHandle _mutex;
	};

	TEST(AddressLibLoad, LockThatAnotherProcessKeepsEndsTheWaitInItsReport)
	{
		const struct
		{
			REL::Version           version;
			std::uint32_t          format;
			std::vector<std::byte> file;
		} cases[] = {
			{ { 9, 0, 4, 0 }, REL::database::format_2, small_file({ 9, 0, 4, 0 }) },
			{ { 9, 0, 4, 1 }, REL::database::format_5, small_file_5({ 9, 0, 4, 1 }) },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.format);
			const auto                lock = test::mapping_name(c.version, Platform::microsoft_store, c.format) + L"-Lock";
			const HeldLock            held{ lock };
			const test::LibraryFolder folder;
			folder.write_library(c.file);
			const auto message = fmt::format(
				"Another game process holds the lock of the shared address library, {}, and has not released it in 10 seconds.\nMost likely a game started before is still running: frozen, stopped in a debugger or writing its crash dump.\nEnd every Starfield process (in the Task Manager, or by restarting the computer), then start the game again.",
				test::utf8(lock));
			EXPECT_TRUE(test::ended_fatally(load_for_version(folder, c.version, { .platform = Platform::microsoft_store, .ids = {}, .format = c.format }), "REL/ID.cpp", message));
		}
	}

	// The lock, taken by another thread of this process and released after a_hold.
	class LockReleasedLater
	{
	public:
		LockReleasedLater(const std::wstring& a_name, std::chrono::seconds a_hold) :
			_holder{ [this, a_name, a_hold] {
				const support::UniqueHandle mutex{ ::CreateMutexW(nullptr, TRUE, a_name.c_str()) };
				_taken.set_value();
				std::this_thread::sleep_for(a_hold);
				::ReleaseMutex(mutex.get());
			} }
		{
			_taken.get_future().wait();
		}

		LockReleasedLater(const LockReleasedLater&) = delete;
		LockReleasedLater& operator=(const LockReleasedLater&) = delete;

		~LockReleasedLater() { _holder.join(); }

	private:
		std::promise<void> _taken;
		std::thread        _holder;
	};

	// A holder that lets go within the wait, or that ended without letting go (the lock is
	// then abandoned: kept in being by a handle of this process): the load goes on.
	TEST(AddressLibLoad, LockThatItsHolderLetsGoOrLeftBehindIsTakenAndTheLoadGoesOn)
	{
		const REL::Version held_a_while{ 9, 0, 4, 2 }, abandoned{ 9, 0, 4, 3 };
		const auto         lock_of = [](const REL::Version& a_version) { return test::mapping_name(a_version, Platform::microsoft_store) + L"-Lock"; };
		for (const auto& version : { held_a_while, abandoned }) {
			SCOPED_TRACE(version.to_text("."));
			const test::LibraryFolder folder;
			folder.write_library(small_file(version));
			std::optional<LockReleasedLater> holder;
			support::UniqueHandle            kept;
			if (version == held_a_while) {
				// Far longer than the start of a child takes, far shorter than the wait.
				holder.emplace(lock_of(version), std::chrono::seconds{ 4 });
			} else {
				kept.reset(::CreateMutexW(nullptr, FALSE, lock_of(version).c_str()));
				const auto left = test::run_child("take_lock_and_exit", folder.in_folder({ L"MQ_VERSION=" + wide(version.to_text(".")) }));
				ASSERT_EQ(left.output, "taken\n");
			}
			const auto result = load_for_version(folder, version, { .ids = "3,5" });
			EXPECT_EQ(result.exit_code, 0u) << result.output;
			EXPECT_EQ(result.output, "30\n50\n");
		}
	}

	// The load gives the lock back, not only its handle: a module that has it open takes it
	// at once afterwards, while the loading thread still runs.
	TEST(AddressLibLoad, LoadReleasesTheLockForAModuleThatHasItOpen)
	{
		const REL::Version        version{ 9, 0, 4, 4 };
		const test::LibraryFolder folder;
		folder.write_library(small_file(version));
		const auto result = test::run_child("lock_open_while_loading", folder.in_folder({ L"MQ_VERSION=" + wide(version.to_text(".")), L"MQ_IDS=5" }));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "50\ntaken at once\n");
	}

	// The table's lock by the name ID.h documents, held by another module: the first use
	// waits for it and then takes that module's table as it is, not the file's.
	TEST(AddressLibLoad, FirstUseWaitsForAnotherModuleThatHoldsTheLockByItsDocumentedName)
	{
		const REL::Version   version{ 9, 0, 5, 0 };
		std::vector<entry_t> in_file;
		for (std::size_t slot = 0; slot < test::large_table_count; ++slot) {
			in_file.push_back({ slot + 1, (slot + 1) * 32 });
		}
		const test::LibraryFolder folder;
		folder.write_library(addresslib::encode(in_file, version, "large", 16));

		const auto result = test::run_child("lock_held_by_another_module", folder.in_folder({ L"MQ_VERSION=" + wide(version.to_text(".")) }));
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_EQ(result.output, "waiting true complete true\n");
	}

	TEST(AddressLibLoad, SecondFirstUseWaitsForTheLoadThatRunsAndSeesTheWholeSortedTable)
	{
		std::vector<entry_t> descending;
		descending.reserve(test::large_table_count);
		for (auto slot = test::large_table_count; slot-- > 0;) {
			descending.push_back(test::large_table_entry(slot));
		}
		const auto library = addresslib::encode(descending, test::game_version, "large", 16);

		const struct
		{
			const char* scenario;
			const char* seen;
		} cases[] = {
			// In one module, the second first use also loads nothing again.
			{ "concurrent_first_use", "moved true loading true complete true\n" },
			// In another module, it waits on the shared table's lock, then opens the table.
			{ "two_modules", "loading true complete true\n" },
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.scenario);
			// The second use must begin while the load still runs, which a crowded machine can
			// miss by descheduling it; such a run proves nothing either way and is repeated.
			constexpr int     attempts = 3;
			test::ChildResult result;
			for (int attempt = 0; attempt < attempts && result.output.find("loading true") == std::string::npos; ++attempt) {
				const test::LibraryFolder folder;
				folder.write_library(library, Platform::steam);
				result = test::run_child(c.scenario, folder.in_folder({ L"MQ_STEAM=1" }));
				ASSERT_EQ(result.exit_code, 0u) << result.output;
				ASSERT_TRUE(result.output.ends_with(" complete true\n")) << result.output;
			}
			EXPECT_EQ(result.output, c.seen);
		}
	}
}
