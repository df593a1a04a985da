// versionlib.exe as a Windows user runs it: on files in a folder named outside the ANSI
// code page, and replacing an output that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "Process.h"
#include "support/UniqueHandle.h"

namespace
{
	namespace fs = std::filesystem;

	// Wine shows the Unix root as drive Z:.
	const fs::path program{ L"Z:" + fs::path{ VERSIONLIB_PROGRAM }.wstring() };
	const fs::path worked{ L"Z:" + fs::path{ MQ_FUZZ_CORPUS "/worked_example.bin" }.wstring() };
	const fs::path plugin_dll{ L"Z:" + fs::path{ MQ_PLUGIN_DLL }.wstring() };

	// "Игры Jürgen": the Cyrillic letters lie outside the ANSI code page (1252 under Wine),
	// the "ü" inside it.
	const std::wstring folder_name = L"\u0418\u0433\u0440\u044B J\u00FCrgen";

	std::string utf8(const fs::path& a_path)
	{
		const auto text = a_path.u8string();
		return { text.begin(), text.end() };
	}

	std::string read(const fs::path& a_path)
	{
		std::ifstream      file(a_path, std::ios_base::binary);
		std::ostringstream text;
		text << file.rdbuf();
		return text.str();
	}

	void write(const fs::path& a_path, std::string_view a_text)
	{
		std::ofstream(a_path, std::ios_base::binary) << a_text;
	}

	// Its output as one text, without the carriage returns of text mode.
	struct Output
	{
		unsigned long code;
		std::string   text;
	};

	class VersionlibOnWindows : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			_folder = fs::current_path() / (folder_name + L" " + fs::path{ ::testing::UnitTest::GetInstance()->current_test_info()->name() }.wstring());
			fs::remove_all(_folder);
			fs::create_directories(_folder);
		}

		void TearDown() override { fs::remove_all(_folder); }

		[[nodiscard]] const fs::path& folder() const noexcept { return _folder; }

		static Output run(const std::vector<fs::path>& a_args)
		{
			std::vector<std::wstring> args;
			std::ranges::transform(a_args, std::back_inserter(args), [](const fs::path& a_arg) { return a_arg.wstring(); });
			auto result = standin::run_process(program, args);
			std::erase(result.output, '\r');
			return { result.exit_code, std::move(result.output) };
		}

		[[nodiscard]] std::vector<std::string> files() const
		{
			std::vector<std::string> names;
			for (const auto& entry : fs::directory_iterator(_folder)) {
				names.push_back(utf8(entry.path().filename()));
			}
			std::ranges::sort(names);
			return names;
		}

	private:
		fs::path _folder;
	};

	TEST_F(VersionlibOnWindows, InfoEncodeAndPluginWorkInAFolderNamedOutsideTheAnsiCodePage)
	{
		const auto library = folder() / L"\u0431\u0438\u0431\u043B\u0438\u043E\u0442\u0435\u043A\u0430.bin";
		const auto pairs = folder() / "pairs.csv";
		const auto out = folder() / "out.bin";
		const auto dll = folder() / "Moravelquintarde.dll";
		fs::copy_file(worked, library);
		fs::copy_file(plugin_dll, dll);
		write(pairs, "id,offset\n10,0x100\n11,0x124\n");

		const auto info = run({ L"info", library });
		EXPECT_EQ(info.code, 0u) << info.text;
		EXPECT_TRUE(info.text.starts_with("format         2\ngame version   1.2.3.4\nlabel          abc\n")) << info.text;

		const auto encoded = run({ L"encode", pairs, out, L"--version", L"1.2.3.4" });
		EXPECT_EQ(encoded.code, 0u) << encoded.text;
		EXPECT_EQ(encoded.text, utf8(out) + ": 2 entries, 37 bytes\n") << "the path comes back as it was given";
		EXPECT_EQ(fs::file_size(out), 37u);

		const auto plugin = run({ L"plugin", dll, L"--game", L"1.14.74" });
		EXPECT_EQ(plugin.code, 0u) << plugin.text;
		EXPECT_NE(plugin.text.find("\nname                       Moravelquintarde\n"), std::string::npos) << plugin.text;
		EXPECT_EQ(run({ L"plugin", dll, L"--game", L"1.15.216" }).code, 3u);
	}

	// The temporary file beside the output has a short name of its own, so that an output
	// name of nearly the longest that a folder takes is written.
	TEST_F(VersionlibOnWindows, EncodeWritesAnOutputOfALongName)
	{
		const auto pairs = folder() / "pairs.csv";
		const auto name = std::string(246, 'n') + ".bin";
		write(pairs, "10,0x100\n");
		const auto result = run({ L"encode", pairs, folder() / name, L"--version", L"1.2.3.4" });
		EXPECT_EQ(result.code, 0u) << result.text;
		EXPECT_EQ(files(), (std::vector<std::string>{ name, "pairs.csv" }));
	}

	// Another program holds the output open without sharing, as an editor or the game may.
	TEST_F(VersionlibOnWindows, AReplaceRefusedByAHeldOutputLeavesItAsItWasAndNoTemporaryFile)
	{
		const auto pairs = folder() / "pairs.csv";
		const auto out = folder() / "out.bin";
		write(pairs, "10,0x100\n");
		write(out, "the previous output");

		Output result;
		{
			const support::UniqueHandle held{ ::CreateFileW(out.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) };
			ASSERT_TRUE(held.valid()) << ::GetLastError();
			result = run({ L"encode", pairs, out, L"--version", L"1.2.3.4" });
		}
		EXPECT_EQ(result.code, 1u);
		// Windows refuses with a sharing violation, Wine with access denied: either reason, as
		// the system words it.
		const auto refused = [&](DWORD a_error) { return result.text == "versionlib: " + utf8(out) + ": cannot be replaced: " + std::system_category().message(static_cast<int>(a_error)) + "\n"; };
		EXPECT_TRUE(refused(ERROR_SHARING_VIOLATION) || refused(ERROR_ACCESS_DENIED)) << result.text;
		EXPECT_EQ(read(out), "the previous output");
		EXPECT_EQ(files(), (std::vector<std::string>{ "out.bin", "pairs.csv" }));
	}
}
