/*
 * Checks where the address library file is looked for, which file name is chosen, and which source
 * file and message a failure reports. The database runs in child processes started with
 * test::run_child, and the tests judge their exit code, output or fatal report. Settings reach a
 * child through its environment: MQ_FAULT carries an index into platform_faults, and the child
 * scenario replaces that import before it asks for the file name. Parent and child therefore share
 * the order of that table.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "AddressLibBytes.h"
#include "ImportHook.h"
#include "LibraryFolder.h"

namespace
{
	using test::Platform;

	// Ends in a newline because the tests append the expected path, which the report shows on a
	// line of its own.
	const std::string missing_file_message = "Failed to find address library file: \n";

	// Stand-ins for the platform calls that locating the library makes, each failing with
	// an error that has no other report.
	DWORD WINAPI failing_current_directory(DWORD, LPWSTR)
	{
		::SetLastError(ERROR_ACCESS_DENIED);
		// Zero is how GetCurrentDirectoryW signals failure; only then does the error set above
		// count, shown as 5 in the expected message.
		return 0;
	}

	// The existence test's error: MQ_ERROR when the child is given one.
	DWORD WINAPI failing_file_attributes(LPCWSTR)
	{
		// Without MQ_ERROR the error is ERROR_ACCESS_DENIED, which row 1 of the fault test expects
		// as "error 5". With MQ_ERROR=3 the caller sees ERROR_PATH_NOT_FOUND instead.
		const auto error = std::getenv("MQ_ERROR");
		::SetLastError(error ? static_cast<DWORD>(std::atoi(error)) : ERROR_ACCESS_DENIED);
		return INVALID_FILE_ATTRIBUTES;
	}

	BOOL WINAPI failing_module_list(HANDLE, HMODULE*, DWORD, LPDWORD)
	{
		::SetLastError(ERROR_ACCESS_DENIED);
		return FALSE;
	}

	DWORD WINAPI failing_module_path(HMODULE, LPWSTR, DWORD)
	{
		::SetLastError(ERROR_ACCESS_DENIED);
		return 0;
	}

	// A path that never fits: the platform reports the whole buffer as used.
	DWORD WINAPI endless_module_path(HMODULE, LPWSTR a_path, DWORD a_size)
	{
		// Fills the buffer to its last character with no terminator. Since the answer is the same
		// for every size, a caller that retries with a larger buffer stops only at a limit of its
		// own.
		std::fill_n(a_path, a_size, L'x');
		return a_size;
	}

	// Tests select rows by index, so a new row belongs at the end or the indices in the tests must
	// change with it. The function name cannot serve as the key: GetModuleFileNameW appears twice,
	// once failing and once never fitting.
	const struct
	{
		const char* function;
		const void* replacement;
	} platform_faults[] = {
		{ "GetCurrentDirectoryW", reinterpret_cast<const void*>(&failing_current_directory) },
		{ "GetFileAttributesW", reinterpret_cast<const void*>(&failing_file_attributes) },
		{ "K32EnumProcessModules", reinterpret_cast<const void*>(&failing_module_list) },
		{ "GetModuleFileNameW", reinterpret_cast<const void*>(&failing_module_path) },
		{ "GetModuleFileNameW", reinterpret_cast<const void*>(&endless_module_path) },
	};

	// Finds the library with the platform call platform_faults[MQ_FAULT] failing.
	MQ_CHILD_SCENARIO(find_library_with_platform_fault)
	{
		// The parent must set MQ_FAULT to an index from 0 to 4; "3", for instance, selects
		// failing_module_path.
		const auto& fault = platform_faults[std::atoi(std::getenv("MQ_FAULT"))];
		// When nothing was replaced the scenario returns early, without the fatal report that the
		// parent expects, and the printed line tells why.
		if (!standin::replace_import(nullptr, "kernel32.dll", fault.function, fault.replacement)) {
			std::fputs("the program imports no such function\n", stdout);
			return;
		}
		// Constructed only after the import is replaced, so that calls made from the constructor
		// onwards meet the fault too.
		REL::IDDatabase database;
		(void)database.addresslib_filename();
	}

	// The child's boundary would name its own place (tests/support/Child.cpp) for a fault
	// that reached it untyped: the box must name the fault's.
	TEST(AddressLibLocation, PlatformFaultsAreReportedWhereTheyArise)
	{
		const test::LibraryFolder folder;
		// The library is in place, so a failure in the child comes from the replaced call and not
		// from a missing file.
		folder.write_library(test::Bytes::header(0).data);
		// Taken in this process but expected in the child's message, so both must have their main
		// image at the same base.
		const auto game_image = fmt::format("0x{:X}", reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr)));
		// Rows 0 to 3 end in error 5, the ERROR_ACCESS_DENIED that the replacements set. Row 4
		// sets no error, so its message gives the length limit instead.
		const struct
		{
			std::size_t fault;
			const char* file;
			std::string message;
		} cases[] = {
			{ 0, "REL/ID.cpp", "Failed to read the current folder, where the address library file is looked for, error 5" },
			{ 1, "REL/ID.cpp", "Failed to look for the address library file " + test::utf8(folder.library_path()) + ", error 5" },
			{ 2, "support/OwnImage.cpp", "Failed to list the loaded modules, error 5" },
			{ 3, "support/OwnImage.cpp", "Failed to get the file path of the module at " + game_image + ", error 5" },
			{ 4, "support/OwnImage.cpp", "The file path of the module at " + game_image + " is longer than the platform's longest path, 32767 characters" },
		};
		for (const auto& c : cases) {
			const auto result = test::run_child("find_library_with_platform_fault", folder.in_folder({ L"MQ_FAULT=" + std::to_wstring(c.fault) }));
			EXPECT_TRUE(test::ended_fatally(result, c.file, c.message)) << platform_faults[c.fault].function;
		}
	}

	// Each error that says the path names nothing is the missing file's report, not a fault.
	TEST(AddressLibLocation, EveryNotFoundErrorOfTheExistenceTestIsTheMissingFilesReport)
	{
		const test::LibraryFolder folder;
		folder.write_library(test::Bytes::header(0).data);
		// Index of the GetFileAttributesW row in platform_faults; it must follow that row if the
		// table is reordered.
		constexpr std::size_t file_attributes_fault = 1;
		// The file does exist in the folder, so the missing-file report can come only from the
		// error code handed to the child.
		for (const DWORD error : { ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_INVALID_NAME, ERROR_DIRECTORY }) {
			const auto result = test::run_child("find_library_with_platform_fault",
				folder.in_folder({ L"MQ_FAULT=" + std::to_wstring(file_attributes_fault), L"MQ_ERROR=" + std::to_wstring(error) }));
			EXPECT_TRUE(test::ended_fatally(result, "REL/ID.cpp", missing_file_message + test::utf8(folder.library_path()))) << "error " << error;
		}
	}

	TEST(AddressLibLocation, SteamModuleDecidesThePlatformSuffix)
	{
		// The Steam name ends after the four version numbers, while the Microsoft Store name has a
		// further "-1".
		const struct
		{
			const wchar_t* steam;
			const char*    file_name;
			Platform       platform;
		} cases[] = {
			{ L"MQ_STEAM=1", "versionlib-1-10-0-0.bin", Platform::steam },
			{ L"MQ_STEAM=0", "versionlib-1-10-0-0-1.bin", Platform::microsoft_store },
		};
		const test::LibraryFolder folder;
		const auto                bytes = test::Bytes::header(0).data;
		// Both files exist in the folder, so the name found depends on MQ_STEAM and not on which
		// file happens to be there.
		folder.write_library(bytes, Platform::steam);
		folder.write_library(bytes, Platform::microsoft_store);

		for (const auto& c : cases) {
			const auto result = test::run_child("find_library", folder.in_folder({ c.steam }));
			const auto expected = test::utf8(folder.root() / "Data" / "SFSE" / "Plugins" / c.file_name);
			EXPECT_EQ(result.exit_code, 0u) << result.output;
			// The child prints the path and then the platform's number, each on its own line.
			EXPECT_EQ(result.output, expected + "\n" + std::to_string(static_cast<int>(c.platform)) + "\n");
		}
	}

	TEST(AddressLibLocation, IsLookedForUnderTheCurrentDirectoryNotTheExecutables)
	{
		// The file beside the executable, for the duration of the test.
		const auto program_folder = standin::own_program().parent_path();
		const auto beside_program = program_folder / test::library_relative_path(Platform::microsoft_store);
		test::write_file(beside_program, test::Bytes::header(0).data);
		// Deletes the file when the test's scope ends, whichever check fails before that. It keeps
		// its own copy of the path and removes the file alone, not the folders above it.
		struct Remove
		{
			std::filesystem::path path;
			~Remove() { std::filesystem::remove(path); }
		} remove{ beside_program };

		// No library is written here, so the child must fail even though a file lies beside the
		// executable.
		const test::LibraryFolder elsewhere;
		const auto                from_elsewhere = test::run_child("find_library", elsewhere.in_folder());
		EXPECT_TRUE(test::ended_fatally(from_elsewhere, "REL/ID.cpp", missing_file_message + test::utf8(elsewhere.library_path())));

		// The same file is found once its folder is the current directory, which shows that the
		// failure above was due to the folder and not to the file.
		const auto from_program_folder = test::run_child("find_library", { program_folder, {} });
		EXPECT_EQ(from_program_folder.exit_code, 0u) << from_program_folder.output;
	}

	// The plug-in's database before SFSE::Init has said where the host keeps the file.
	MQ_CHILD_SCENARIO(look_up_before_init)
	{
		// Null stands for a location not yet stated; the lookup of ID 1 then makes the database
		// try to load.
		REL::IDDatabase::state_library_location(nullptr);
		(void)REL::AddressId{ 1 }.address();
	}

	TEST(AddressLibLocation, IsNotLookedForBeforeInitStatesWhere)
	{
		const test::LibraryFolder folder;
		// With the file present in the current folder, the fatal report shows that the lookup was
		// refused for want of a stated location, not for want of a file.
		folder.write_library(test::Bytes::header(0).data);
		const auto result = test::run_child("look_up_before_init", folder.in_folder());
		EXPECT_TRUE(test::ended_fatally(result, "REL/ID.cpp", "The address library is looked for before SFSE::Init has stated where the host keeps it: call SFSE::Init first in the load entry"));
	}

	TEST(AddressLibLocation, DirectoryWithTheFilesNamePassesTheExistenceTestButDoesNotOpen)
	{
		const test::LibraryFolder folder;
		// Creates a directory whose own name is the library's file name. Asking for its attributes
		// succeeds, so find_library prints the path, but it cannot be opened as a file, so look_up
		// ends fatally.
		std::filesystem::create_directories(folder.library_path());

		const auto found = test::run_child("find_library", folder.in_folder());
		EXPECT_EQ(found.output, test::utf8(folder.library_path()) + "\n1\n");

		const auto loaded = test::run_child("look_up", folder.in_folder());
		EXPECT_TRUE(test::ended_fatally(loaded, "REL/ID.cpp", "failed to open address library file"));
	}
}
