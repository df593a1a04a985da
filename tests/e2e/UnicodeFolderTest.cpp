#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <set>

#include "Host.h"
#include "Scenario.h"
#include "Steps.h"
#include "support/Text.h"

// Players' folders are named in any language: none of it may be lost on the way through
// the ANSI code page, which here is 1252.

namespace
{
	// "Игры 游戏 Jürgen": Cyrillic and Chinese lie outside the code page, "ü" inside it.
	const std::wstring games_folder = L"\u0418\u0433\u0440\u044B \u6E38\u620F J\u00FCrgen";

	std::string utf8(const std::wstring& a_text)
	{
		return support::encode_utf8(a_text).value();
	}

	// The stand-in game copied, with the plug-in and the Steam library beside it, into a
	// folder of that name, from which it is started and which is its current directory.
	struct GameCopy
	{
		// Must stay declared before program, whose initializer uses it: members are initialized in
		// the order of declaration.
		std::filesystem::path folder;
		std::filesystem::path program;

		explicit GameCopy(const std::filesystem::path& a_parent) :
			folder(a_parent / games_folder),
			program(folder / standin::own_program().filename())
		{
			std::filesystem::create_directories(folder);
			for (const auto& file : { standin::own_program(), host::beside_program(host::plugin_file), host::beside_program(host::steam_file) }) {
				// Without an overwrite option copy_file throws when the target exists, so the
				// parent has to be a fresh folder.
				std::filesystem::copy_file(file, folder / file.filename());
			}
		}

		[[nodiscard]] ScenarioRun run(std::string_view a_scenario) const
		{
			// A log left by an earlier run goes first, so that one found afterwards comes from
			// this run. It is no error if there is none.
			std::filesystem::remove(plugin_log_path());
			return run_scenario(a_scenario, folder, program);
		}
	};

	TEST(UnicodeFolder, GameStartedFromItLoadsPatchesAndEndsTheSprint)
	{
		const GameCopy game{ fresh_scenario_folder() };
		const auto     run = game.run("default_host");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		// The streamed part is evaluated only when the check fails, so front() is not called on an
		// empty list.
		EXPECT_TRUE(run.child.boxes.empty()) << run.child.boxes.front().text;
		EXPECT_EQ(run.value("load"), "true");
		EXPECT_EQ(run.value("stub_place"), "pool");
		EXPECT_EQ(run.value("jump_into_plugin"), "yes");
		// play_press_hold_release plays two held frames, at 0.5 and 1.5, and each reports under
		// the same key, hence two equal values.
		EXPECT_EQ(run.values("held"), (std::vector<std::string>(2, "false 04")));
		EXPECT_EQ(run.value("release"), "false 00");
	}

	TEST(UnicodeFolder, FatalReportFromItShowsThePathIntact)
	{
		const GameCopy game{ fresh_scenario_folder() };
		const auto     run = game.run("store_build_with_steam_library");
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		// An ASSERT, since boxes[0] is read below and needs the one box to be there.
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		const auto expected = "Failed to find address library file: \n" + utf8(game.folder.native() + L"\\Data\\SFSE\\Plugins\\versionlib-") + host::game_version().to_text("-") + "-1.bin";
		// Only the end of the text is compared, so what precedes the "): " may vary. A character
		// lost in the folder's name would break the match.
		EXPECT_TRUE(run.child.boxes[0].text.ends_with("): " + expected)) << run.child.boxes[0].text;
	}

	// Moves the user's Documents folder for the life of the object, through the Personal
	// shell folder of the registry, and puts the previous value back afterwards.
	class DocumentsMoved
	{
	public:
		explicit DocumentsMoved(const std::filesystem::path& a_folder)
		{
			// If this throws, the destructor does not run, and there is neither a key to close nor
			// a value to put back.
			if (::RegOpenKeyExW(HKEY_CURRENT_USER, shell_folders, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &_key) != ERROR_SUCCESS) {
				throw std::runtime_error("cannot open the shell folders");
			}
			// Has to be read before set overwrites it. It stays empty when the value did not
			// exist, and the destructor then deletes the value instead of restoring it.
			_previous = read();
			set(a_folder.native());
		}

		~DocumentsMoved()
		{
			if (_previous) {
				set(*_previous);
			} else {
				::RegDeleteValueW(_key, personal);
			}
			::RegCloseKey(_key);
		}

		// A copy would restore the value and close the key a second time.
		DocumentsMoved(const DocumentsMoved&) = delete;
		DocumentsMoved& operator=(const DocumentsMoved&) = delete;

	private:
		static constexpr wchar_t shell_folders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
		static constexpr wchar_t personal[] = L"Personal";

		std::optional<std::wstring> read() const
		{
			DWORD size = 0;
			// With no buffer the call gives only the size, in bytes.
			if (::RegQueryValueExW(_key, personal, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
				return std::nullopt;
			}
			std::wstring value(size / sizeof(wchar_t), L'\0');
			::RegQueryValueExW(_key, personal, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size);
			// The stored size usually counts the terminating zero: "C:\Docs" takes 16 bytes, so 8
			// characters are read and cut to 7 here. Data stored without a terminator keeps its
			// full length.
			value.resize(value.find(L'\0') == std::wstring::npos ? value.size() : value.find(L'\0'));
			return value;
		}

		// The size is in bytes and includes the terminator: "Jürgen" is 6 characters, written as
		// 14 bytes. The expandable type keeps variables such as %USERPROFILE% working when the
		// previous text, which read returns unexpanded, is put back.
		void set(const std::wstring& a_value) const
		{
			::RegSetValueExW(_key, personal, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(a_value.c_str()), static_cast<DWORD>((a_value.size() + 1) * sizeof(wchar_t)));
		}

		HKEY                        _key{ nullptr };
		std::optional<std::wstring> _previous;
	};

	// Lists one level only. A set makes the comparison independent of the order in which the
	// directory is read.
	std::set<std::wstring> names_in(const std::filesystem::path& a_folder)
	{
		std::set<std::wstring> names;
		for (const auto& entry : std::filesystem::directory_iterator{ a_folder }) {
			names.insert(entry.path().filename().native());
		}
		return names;
	}

	class DocumentsFolder : public ::testing::TestWithParam<const wchar_t*>
	{};

	TEST_P(DocumentsFolder, OfAnyNameGetsTheLogAndNothingElseDoes)
	{
		// Asked for before Documents moves, since the path follows the move. The test later checks
		// that no log appeared at this place.
		const auto usual_log = plugin_log_path();
		std::filesystem::remove(usual_log);
		const auto folder = fresh_scenario_folder();
		const auto documents = folder / GetParam();
		std::filesystem::create_directories(documents);
		std::filesystem::create_directories(folder / L"game");

		// Declared outside the block so that the results outlive the move: the registry is
		// restored before they are checked, and also when the ASSERT inside leaves the test early.
		ScenarioRun run;
		{
			const DocumentsMoved moved{ documents };
			// Five steps up from the log file pass Logs, SFSE, Starfield and My Games and arrive
			// at Documents. This proves that the move took effect before the child starts.
			ASSERT_EQ(plugin_log_path().parent_path().parent_path().parent_path().parent_path().parent_path(), documents);
			run = run_scenario("default_host", folder / L"game");
		}
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		const auto log = read_file(documents / L"My Games" / L"Starfield" / L"SFSE" / L"Logs" / L"Moravelquintarde.log");
		EXPECT_TRUE(log.find("] [I] Moravelquintarde v" + host::plugin_version.to_text() + "\r\n") != std::string::npos) << log;
		EXPECT_FALSE(std::filesystem::exists(usual_log));
		// A name mangled on its way through the code page would show up here as an additional
		// folder beside the two made above.
		EXPECT_EQ(names_in(folder), (std::set<std::wstring>{ GetParam(), L"game" }));
		EXPECT_EQ(names_in(documents), std::set<std::wstring>{ L"My Games" });
	}

	// "Документы 文档 Jürgen" and "Jürgen": outside the code page, and inside it.
	INSTANTIATE_TEST_SUITE_P(E2E, DocumentsFolder,
		::testing::Values(L"\u0414\u043E\u043A\u0443\u043C\u0435\u043D\u0442\u044B \u6587\u6863 J\u00FCrgen", L"J\u00FCrgen"),
		[](const auto& a_info) { return a_info.index == 0 ? std::string{ "OutsideTheCodePage" } : std::string{ "InsideTheCodePage" }; });
}
