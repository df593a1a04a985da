// mq_standin: loads a plug-in DLL in the stand-in game of a given build, as the script
// extender would, and says what happened. The program is both sides: started by a person
// or a test it fills a game folder with a copy of itself that carries the build's version
// resource, the Steam library and the address library, then runs that copy, which plays
// the game and its host, and judges what the copy reported.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "GameBuild.h"
#include "Host.h"
#include "MessageBoxHook.h"
#include "PluginImage.h"
#include "Process.h"
#include "Report.h"
#include "support/Text.h"

namespace
{
	constexpr std::wstring_view play_flag = L"--play";
	constexpr wchar_t           game_file[] = L"Starfield.exe";
	constexpr std::uint32_t     post_load_message = 0;

	constexpr int passed = 0;
	constexpr int failed = 1;
	constexpr int usage_error = 2;

	constexpr std::string_view usage = R"(usage: mq_standin [options] PLUGIN.dll
Loads the plug-in in the stand-in game of a build, as the script extender would, and
prints the host's decision, the load entry's answer, the plug-in's calls of the host, the
messages sent and the plug-in's log. Exits with 0 when everything expected happened.
  --game A.B.C[.D]          the game build (default 1.14.74)
  --store steam|microsoft-store   the game's store (default steam)
  --library FILE            this address-library file in place of the one the host writes
  --folder DIR              the game folder to fill (default standin-<build>-<store> here)
  --expect-log REGEX        the log must hold a match (ECMAScript syntax); repeatable
  --expect-refused          the host must refuse the plug-in
)";

	struct Options
	{
		REL::Version                         game{ 1, 14, 74, 0 };
		host::Platform                       platform{ host::Platform::steam };
		std::optional<std::filesystem::path> library;
		std::optional<std::filesystem::path> folder;
		std::vector<std::string>             expected_log;
		bool                                 expect_refused{ false };
		std::filesystem::path                plugin;
	};

	std::string utf8(std::wstring_view a_text)
	{
		return support::encode_utf8(a_text).value_or("?");
	}

	// The store's word on the command line, given by a person and handed to the game's copy.
	std::wstring_view store_name(host::Platform a_platform)
	{
		return a_platform == host::Platform::steam ? L"steam" : L"microsoft-store";
	}

	std::optional<host::Platform> store_named(std::wstring_view a_name)
	{
		for (const auto platform : { host::Platform::steam, host::Platform::microsoft_store }) {
			if (a_name == store_name(platform)) {
				return platform;
			}
		}
		return std::nullopt;
	}

	std::string checked_regex(std::string a_regex)
	{
		try {
			(void)std::regex{ a_regex };
		} catch (const std::regex_error&) {
			throw std::invalid_argument("--expect-log " + a_regex + " is not an ECMAScript regex");
		}
		return a_regex;
	}

	Options parse_options(const std::vector<std::wstring>& a_arguments)
	{
		Options options;
		bool    plugin_given = false;
		for (std::size_t i = 0; i < a_arguments.size(); ++i) {
			const std::wstring_view argument = a_arguments[i];
			const auto              value = [&]() -> std::wstring {
                if (i + 1 == a_arguments.size()) {
                    throw std::invalid_argument(utf8(argument) + " needs a value");
                }
                return a_arguments[++i];
			};
			if (argument == L"--game") {
				options.game = REL::parse_product_version(value());
			} else if (argument == L"--store") {
				const auto store = value();
				const auto platform = store_named(store);
				if (!platform) {
					throw std::invalid_argument("--store is steam or microsoft-store, not " + utf8(store));
				}
				options.platform = *platform;
			} else if (argument == L"--library") {
				options.library = value();
			} else if (argument == L"--folder") {
				options.folder = value();
			} else if (argument == L"--expect-log") {
				options.expected_log.push_back(checked_regex(utf8(value())));
			} else if (argument == L"--expect-refused") {
				options.expect_refused = true;
			} else if (argument.starts_with(L"--") || plugin_given) {
				throw std::invalid_argument("unknown argument " + utf8(argument));
			} else {
				options.plugin = std::filesystem::absolute(argument);
				plugin_given = true;
			}
		}
		if (!plugin_given) {
			throw std::invalid_argument("no plug-in given");
		}
		for (const auto& file : { std::optional{ options.plugin }, options.library }) {
			if (file && !std::filesystem::is_regular_file(*file)) {
				throw std::invalid_argument("no such file: " + utf8(file->native()));
			}
		}
		return options;
	}

	// The copy's side: the host in the game process, loading the plug-in from the game
	// folder, which is the current directory.
	int play(const std::filesystem::path& a_plugin, host::Platform a_platform)
	{
		standin::intercept_message_box(nullptr);
		host::Host host{ { .platform = a_platform, .plugin = a_plugin } };
		const auto loaded = host.load_plugin();
		if (!host.plugin()) {
			return failed;
		}
		report("load", loaded ? "true" : "false");
		if (!loaded) {
			return failed;
		}
		host.send_message(post_load_message);
		report("message", "0 (post-load)");
		if (host::mapping_exists(a_platform)) {
			report("mapping", utf8(host::mapping_name(a_platform)));
		}
		return passed;
	}

	std::filesystem::path fill_game_folder(const Options& a_options)
	{
		const auto folder = std::filesystem::absolute(a_options.folder.value_or("standin-" + a_options.game.to_text() + "-" + utf8(store_name(a_options.platform))));
		const auto plugins = folder / "Data" / "SFSE" / "Plugins";
		std::filesystem::create_directories(plugins);
		host::copy_game(standin::own_program(), folder / game_file, a_options.game);
		std::filesystem::remove(folder / host::steam_file);
		if (a_options.platform == host::Platform::steam) {
			host::replace_file(host::beside_program(host::steam_file), folder / host::steam_file);
		}
		host::replace_file(a_options.plugin, plugins / a_options.plugin.filename());
		if (a_options.library) {
			const auto bytes = read_file(*a_options.library);
			host::place_library(folder, a_options.game, a_options.platform, std::as_bytes(std::span{ bytes }));
		} else {
			host::place_library(folder, a_options.game, a_options.platform, host::encode_library({ .version = a_options.game }));
		}
		return folder;
	}

	struct Verdict
	{
		std::vector<std::string> failures;

		void expect(bool a_holds, std::string a_failure)
		{
			if (!a_holds) {
				failures.push_back(std::move(a_failure));
			}
		}
	};

	std::string value_of(const Reports& a_reports, std::string_view a_key)
	{
		const auto found = std::ranges::find(a_reports, a_key, [](const auto& a_report) { return std::string_view{ a_report.first }; });
		return found == a_reports.end() ? std::string{} : found->second;
	}

	void print_reports(const Reports& a_reports)
	{
		for (const auto& [key, value] : a_reports) {
			if (key == "host_decision") {
				std::printf("host decision: %s\n", value.c_str());
			} else if (key == "load") {
				std::printf("load entry answered: %s\n", value.c_str());
			} else if (key == "call") {
				std::printf("plug-in called the host: %s\n", value.c_str());
			} else if (key == "message") {
				std::printf("message sent: %s\n", value.c_str());
			} else if (key == "mapping") {
				std::printf("address library shared as: %s\n", value.c_str());
			} else if (key == "error") {
				std::printf("stand-in error: %s\n", value.c_str());
			}
		}
	}

	// The plug-in's log in Documents, "<record name>.log"; none without a record.
	std::optional<std::filesystem::path> log_path(const std::filesystem::path& a_plugin)
	{
		const auto record = host::read_version_data(a_plugin).record;
		if (!record) {
			return std::nullopt;
		}
		return plugin_log_folder() / (std::string{ record->name } + ".log");
	}

	// The file's last write in the system's 100-ns units; the runtime's file times here
	// count whole seconds, too coarse for two runs in a row.
	std::optional<std::uint64_t> written_at(const std::optional<std::filesystem::path>& a_log)
	{
		WIN32_FILE_ATTRIBUTE_DATA data{};
		if (!a_log || !::GetFileAttributesExW(a_log->c_str(), GetFileExInfoStandard, &data)) {
			return std::nullopt;
		}
		return std::uint64_t{ data.ftLastWriteTime.dwHighDateTime } << 32 | data.ftLastWriteTime.dwLowDateTime;
	}

	// The log when this run wrote it: the one there before is another run's.
	std::optional<std::string> fresh_log(const std::optional<std::filesystem::path>& a_log, std::optional<std::uint64_t> a_before)
	{
		const auto written = written_at(a_log);
		if (!written || written == a_before) {
			return std::nullopt;
		}
		std::printf("log (%s):\n", utf8(a_log->native()).c_str());
		return read_file(*a_log);
	}

	// What the game's copy reported, held to what the options expect.
	Verdict judge(const Options& a_options, const Reports& a_reports, const std::vector<standin::MessageBoxCall>& a_boxes, const std::optional<std::string>& a_log, unsigned long a_exit_code)
	{
		const auto decision = value_of(a_reports, "host_decision");
		const auto loads = decision == host::loads_decision;
		const auto game = a_options.game.to_text();
		Verdict    verdict;
		if (a_options.expect_refused) {
			verdict.expect(!decision.empty() && !loads, "the host was expected to refuse the plug-in on " + game + "; it decided: " + (decision.empty() ? "nothing" : decision));
			return verdict;
		}
		verdict.expect(loads, "the host does not load the plug-in on " + game + ": " + (decision.empty() ? "no decision" : decision));
		const auto answer = value_of(a_reports, "load");
		verdict.expect(!loads || answer == "true", answer.empty() ? "the load entry did not return" : "the load entry answered " + answer);
		verdict.expect(a_boxes.empty(), "the plug-in showed a message box: it ended the game");
		verdict.expect(!loads || a_exit_code == passed, "the game ended with exit code " + std::to_string(a_exit_code));
		for (const auto& expected : a_options.expected_log) {
			verdict.expect(a_log && std::regex_search(*a_log, std::regex{ expected }), "the log holds no match for " + expected);
		}
		return verdict;
	}

	int run(const Options& a_options)
	{
		const auto folder = fill_game_folder(a_options);
		std::printf("stand-in game %s (%s) in %s\nplug-in: %s\n", a_options.game.to_text().c_str(), utf8(store_name(a_options.platform)).c_str(),
			utf8(folder.native()).c_str(), utf8(a_options.plugin.native()).c_str());

		const auto log_file = log_path(a_options.plugin);
		const auto log_before = written_at(log_file);
		const auto plugin = folder / "Data" / "SFSE" / "Plugins" / a_options.plugin.filename();
		auto       child = standin::run_process(folder / game_file, { std::wstring{ play_flag }, plugin.native(), std::wstring{ store_name(a_options.platform) } }, { .working_directory = folder, .environment = {}, .debugged = false });
		const auto boxes = standin::take_message_boxes(child.output);
		const auto reports = parse_reports(child.output);
		print_reports(reports);
		for (const auto& box : boxes) {
			std::printf("message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
		}
		const auto log = fresh_log(log_file, log_before);
		if (log) {
			std::fwrite(log->data(), 1, log->size(), stdout);
		}

		const auto verdict = judge(a_options, reports, boxes, log, child.exit_code);
		if (child.exit_code != passed && child.exit_code != failed) {
			std::fwrite(child.output.data(), 1, child.output.size(), stdout);
		}
		for (const auto& failure : verdict.failures) {
			std::printf("FAILED on %s: %s\n", a_options.game.to_text().c_str(), failure.c_str());
		}
		if (verdict.failures.empty()) {
			std::printf("passed on %s\n", a_options.game.to_text().c_str());
		}
		return verdict.failures.empty() ? passed : failed;
	}

	std::vector<std::wstring> arguments()
	{
		int                       count = 0;
		const auto                list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
		std::vector<std::wstring> result(list + std::min(count, 1), list + count);
		::LocalFree(list);
		return result;
	}
}

int main()
{
	const auto given = arguments();
	if (given.size() == 3 && given[0] == play_flag) {
		// Reports are read line by line, whole.
		::_setmode(::_fileno(stdout), _O_BINARY);
		try {
			return play(given[1], store_named(given[2]).value());
		} catch (const std::exception& e) {
			report("error", e.what());
			return failed;
		}
	}
	try {
		return run(parse_options(given));
	} catch (const std::invalid_argument& e) {
		std::fprintf(stderr, "mq_standin: %s\n%.*s", e.what(), static_cast<int>(usage.size()), usage.data());
		return usage_error;
	} catch (const std::exception& e) {
		std::printf("stand-in error: %s\n", e.what());
		return failed;
	}
}
