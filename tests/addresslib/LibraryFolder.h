#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Child.h"
#include "REL/ID.h"
#include "support/UniqueHandle.h"

namespace test
{
	// The game version that this test program's version resource stands for.
	inline constexpr REL::Version game_version{ MQ_TEST_GAME_VERSION_PARTS };

	using Platform = REL::IDDatabase::RuntimePlatform;

	// The table a real file has, in size; written in descending order so that it needs the sort.
	inline constexpr std::uint32_t large_table_count = 1'000'000;

	// Slot i of the large table once sorted.
	constexpr REL::database::entry_t large_table_entry(std::size_t a_slot) noexcept
	{
		return { a_slot + 1, (a_slot + 1) * 16 };
	}

	// The format-2 file of the lookup tests, for the Microsoft Store build: the table that
	// every test using the plug-in's database on that build shares under its one name. Its
	// IDs, in file order, which the table sorts by unsigned ID: 2^63 + 5, 1, 2^64 - 2, 7,
	// 2^63, at the offsets 0x3000, 0x1000, 0x4000, 0x2000, 0x2800.
	[[nodiscard]] std::vector<std::byte> lookup_library();

	// A folder of its own for one test, standing in for the game's folder: the address
	// library goes under Data\SFSE\Plugins. Removed with everything in it afterwards.
	class LibraryFolder
	{
	public:
		LibraryFolder();
		~LibraryFolder();

		LibraryFolder(const LibraryFolder&) = delete;
		LibraryFolder& operator=(const LibraryFolder&) = delete;

		[[nodiscard]] const std::filesystem::path& root() const noexcept { return _root; }
		[[nodiscard]] std::filesystem::path        library_path(Platform a_platform = Platform::microsoft_store) const;
		void                                       write_library(std::span<const std::byte> a_bytes, Platform a_platform = Platform::microsoft_store) const;

		// A child started in this folder, with extra NAME=value entries.
		[[nodiscard]] standin::ProcessOptions in_folder(std::vector<std::wstring> a_environment = {}) const;

	private:
		std::filesystem::path _root;
	};

	// Where the address library of a game folder lies, relative to it.
	std::filesystem::path library_relative_path(Platform a_platform);

	void write_file(const std::filesystem::path& a_path, std::span<const std::byte> a_bytes);

	std::string utf8(const std::filesystem::path& a_path);

	// The shared table's name for a version, a platform and a format, as ID.h documents it.
	std::wstring mapping_name(const REL::Version& a_version, Platform a_platform, std::uint32_t a_format = REL::database::format_2);

	// A named mapping made by the test, as if another module had decoded the file first:
	// a_size bytes that begin with a_content.
	class PlantedMapping
	{
	public:
		PlantedMapping(const std::wstring& a_name, std::size_t a_size, std::span<const std::byte> a_content);
		~PlantedMapping();

		PlantedMapping(const PlantedMapping&) = delete;
		PlantedMapping& operator=(const PlantedMapping&) = delete;

		[[nodiscard]] std::span<const std::byte> content() const noexcept { return _content; }

	private:
		support::UniqueHandle      _handle;
		void*                      _view{ nullptr };
		std::span<const std::byte> _content;
	};

	// A child that ended in the fatal path: exit code 1, one box reading
	// "<a_file>(<line>): <a_message>", and the critical record on its output.
	::testing::AssertionResult ended_fatally(const ChildResult& a_result, std::string_view a_file, std::string_view a_message);
}
