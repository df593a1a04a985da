#include "LibraryFolder.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>

#include "addresslib/Encoder.h"
#include "support/Text.h"

namespace test
{
	LibraryFolder::LibraryFolder()
	{
		const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
		auto        name = std::string{ "mq-id-" } + info->test_suite_name() + "-" + info->name() + "-" + std::to_string(::GetCurrentProcessId());
		std::ranges::replace_if(
			name, [](char a_char) { return !std::isalnum(static_cast<unsigned char>(a_char)) && a_char != '-'; }, '-');
		_root = std::filesystem::temp_directory_path() / name;
		std::filesystem::remove_all(_root);
		std::filesystem::create_directories(_root);
	}

	LibraryFolder::~LibraryFolder()
	{
		std::error_code ignored;
		std::filesystem::remove_all(_root, ignored);
	}

	std::filesystem::path library_relative_path(Platform a_platform)
	{
		const auto suffix = a_platform == Platform::steam ? "" : "-1";
		return std::filesystem::path{ "Data\\SFSE\\Plugins" } / ("versionlib-" + game_version.to_text("-") + suffix + ".bin");
	}

	std::filesystem::path LibraryFolder::library_path(Platform a_platform) const
	{
		return _root / library_relative_path(a_platform);
	}

	void LibraryFolder::write_library(std::span<const std::byte> a_bytes, Platform a_platform) const
	{
		write_file(library_path(a_platform), a_bytes);
	}

	standin::ProcessOptions LibraryFolder::in_folder(std::vector<std::wstring> a_environment) const
	{
		return { _root, std::move(a_environment) };
	}

	void write_file(const std::filesystem::path& a_path, std::span<const std::byte> a_bytes)
	{
		std::filesystem::create_directories(a_path.parent_path());
		std::ofstream out{ a_path, std::ios::binary | std::ios::trunc };
		out.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size()));
		ASSERT_TRUE(out.good()) << utf8(a_path);
	}

	std::string utf8(const std::filesystem::path& a_path)
	{
		return support::encode_utf8(a_path.wstring()).value_or("");
	}

	std::vector<std::byte> lookup_library()
	{
		constexpr std::uint64_t                   high = std::uint64_t{ 1 } << 63;
		constexpr std::uint64_t                   top = std::numeric_limits<std::uint64_t>::max();
		const std::vector<REL::database::entry_t> entries{ { high + 5, 0x3000 }, { 1, 0x1000 }, { top - 1, 0x4000 }, { 7, 0x2000 }, { high, 0x2800 } };
		return addresslib::encode(entries, game_version, "lookups", 0x800);
	}

	std::wstring mapping_name(const REL::Version& a_version, Platform a_platform, std::uint32_t a_format)
	{
		const auto name = "AddressLib-Offsets-v" + std::to_string(a_format) + "-" + a_version.to_text("-") + "-" + std::to_string(static_cast<int>(a_platform));
		return { name.begin(), name.end() };
	}

	PlantedMapping::PlantedMapping(const std::wstring& a_name, std::size_t a_size, std::span<const std::byte> a_content)
	{
		_handle.reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(a_size), a_name.c_str()));
		EXPECT_TRUE(_handle.valid());
		EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another test uses the name";
		_view = _handle.valid() ? ::MapViewOfFile(_handle.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, a_size) : nullptr;
		EXPECT_NE(_view, nullptr);
		if (_view) {
			const auto table = static_cast<std::byte*>(_view);
			std::ranges::copy(a_content, table);
			_content = { table, a_content.size() };
		}
	}

	PlantedMapping::~PlantedMapping()
	{
		if (_view) {
			::UnmapViewOfFile(_view);
		}
	}

	::testing::AssertionResult ended_fatally(const ChildResult& a_result, std::string_view a_file, std::string_view a_message)
	{
		if (a_result.exit_code != 1) {
			return ::testing::AssertionFailure() << "exit code " << a_result.exit_code << ", output:\n"
												 << a_result.output;
		}
		if (a_result.boxes.size() != 1) {
			return ::testing::AssertionFailure() << a_result.boxes.size() << " message boxes, output:\n"
												 << a_result.output;
		}
		const std::string_view text{ a_result.boxes[0].text };
		const auto             open = text.find('(');
		const auto             close = text.find("): ");
		const auto             numbered = open != std::string_view::npos && close != std::string_view::npos && open + 1 < close &&
							  std::ranges::all_of(text.substr(open + 1, close - open - 1), [](char a_char) { return a_char >= '0' && a_char <= '9'; });
		if (!numbered || text.substr(0, open) != a_file || text.substr(close + 3) != a_message) {
			return ::testing::AssertionFailure() << "box text:\n"
												 << text << "\nexpected " << a_file << "(<line>): " << a_message;
		}
		if (a_result.output.find("critical") == std::string::npos || a_result.output.find(a_message) == std::string::npos) {
			return ::testing::AssertionFailure() << "no critical record with the message, output:\n"
												 << a_result.output;
		}
		return ::testing::AssertionSuccess();
	}
}
