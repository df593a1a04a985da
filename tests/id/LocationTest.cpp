/*
 * Checks where the address library file is looked for and which of its names is chosen. The test
 * cases lay out folders, run the find_library or look_up scenario in a child process whose current
 * directory is such a folder, and compare its output or the fatal report that ended it. A child is
 * needed because the outcome hangs on process-wide state: the current directory and the modules
 * loaded.
 */
#include <gtest/gtest.h>

#include "AddressLibBytes.h"
#include "LibraryFolder.h"

namespace
{
	using test::Platform;

	const std::string missing_file_message = "Failed to find address library file: \n";

	TEST(AddressLibLocation, SteamModuleDecidesThePlatformSuffix)
	{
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
		// With both files present, a wrong suffix would still name an existing file, so only the
		// printed path and platform tell the cases apart.
		folder.write_library(bytes, Platform::steam);
		folder.write_library(bytes, Platform::microsoft_store);

		for (const auto& c : cases) {
			const auto result = test::run_child("find_library", folder.in_folder({ c.steam }));
			const auto expected = test::utf8(folder.root() / "Data" / "SFSE" / "Plugins" / c.file_name);
			EXPECT_EQ(result.exit_code, 0u) << result.output;
			EXPECT_EQ(result.output, expected + "\n" + std::to_string(static_cast<int>(c.platform)) + "\n");
		}
	}

	TEST(AddressLibLocation, IsLookedForUnderTheCurrentDirectoryNotTheExecutables)
	{
		// The file beside the executable, for the duration of the test.
		const auto program_folder = standin::own_program().parent_path();
		const auto beside_program = program_folder / test::library_relative_path(Platform::microsoft_store);
		test::write_file(beside_program, test::Bytes::header(0).data);
		// Deletes the file at scope exit, so that later tests do not find it in the executable's
		// folder.
		struct Remove
		{
			std::filesystem::path path;
			~Remove() { std::filesystem::remove(path); }
		} remove{ beside_program };

		const test::LibraryFolder elsewhere;
		const auto                from_elsewhere = test::run_child("find_library", elsewhere.in_folder());
		EXPECT_TRUE(test::ended_fatally(from_elsewhere, "REL/ID.cpp", missing_file_message + test::utf8(elsewhere.library_path())));

		// The same file is found once its folder is the current directory, so the failure above
		// came from the place and not from the file.
		const auto from_program_folder = test::run_child("find_library", { program_folder, {} });
		EXPECT_EQ(from_program_folder.exit_code, 0u) << from_program_folder.output;
	}

	TEST(AddressLibLocation, DirectoryWithTheFilesNamePassesTheExistenceTestButDoesNotOpen)
	{
		const test::LibraryFolder folder;
		// The last path component, the library's own file name, becomes a directory too.
		std::filesystem::create_directories(folder.library_path());

		const auto found = test::run_child("find_library", folder.in_folder());
		EXPECT_EQ(found.output, test::utf8(folder.library_path()) + "\n1\n");

		// find_library stops at the path; look_up goes on to load it, and that is where the
		// directory fails.
		const auto loaded = test::run_child("look_up", folder.in_folder());
		EXPECT_TRUE(test::ended_fatally(loaded, "REL/ID.cpp", "failed to open address library file"));
	}
}
