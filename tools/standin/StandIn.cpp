// mq_standin: loads a plug-in DLL in the stand-in game of a given build, as the script
// extender would, and says what happened. The program is both sides: started by a person
// or a test it fills a game folder with a copy of itself that carries the build's version
// resource, the Steam library and the address library, then runs that copy, which plays
// the game and its host, and judges what the copy reported and the game printed.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "AbnormalEnd.h"
#include "BoundedRegex.h"
#include "GameBuild.h"
#include "GameBuildOption.h"
#include "GameFolder.h"
#include "Host.h"
#include "LoadTiming.h"
#include "MessageBoxHook.h"
#include "PluginImage.h"
#include "Process.h"
#include "Report.h"
#include "SFSE/HostConventions.h"
#include "Script.h"
#include "support/Text.h"

namespace
{
	using clock = std::chrono::steady_clock;
	using standin::BoundedRegex;
	using standin::SearchResult;

	// As the first of exactly three arguments, this makes the program play the game instead of
	// starting it; run passes it, and main looks for it.
	constexpr std::wstring_view play_flag = L"--play";
	constexpr wchar_t           game_file[] = L"Starfield.exe";
	constexpr std::uint32_t     post_load_message = 0;

	// One day, 86,400 seconds or 86,400,000 milliseconds. Both fit 32 bits with room to spare,
	// which parse_count relies on when it multiplies by ten.
	constexpr std::uint32_t most_seconds = 24 * 60 * 60;
	constexpr std::uint32_t most_milliseconds = most_seconds * 1000;

	// The game's copy ends with the first two codes as well, and run tells an ordinary end of the
	// copy from an abnormal one by them.
	constexpr int passed = 0;
	constexpr int failed = 1;
	constexpr int usage_error = 2;

	// Of what the game writes to standard error, the report shows this much.
	constexpr std::size_t game_error_shown = 16 * 1024;

	constexpr std::string_view usage = R"(usage: mq_standin [options] PLUGIN.dll
Loads the plug-in in the stand-in game of a build, as the script extender would, and
prints the host's decision, the plug-in's calls of the host, how long LoadLibrary and the
load entry took (and of the entry, SFSE::Init), the load entry's answer, the messages
sent, the lines of the game script played after the post-load message (two rounds,
message 1 between them), the plug-in's log, what the game wrote to standard error, and
last its verdict.
  --game A.B.C[.D]          the game build (default 1.14.74), one of the game's real builds
  --any-build               plays a --game that is no real build
  --store steam|microsoft-store   the game's store (default steam)
  --library FILE            this address-library file in place of the one the host writes
  --folder DIR              the game folder to fill (default standin-<build>-<store> here): new,
                            empty or one that holds only what mq_standin wrote there
  --reuse-folder            plays in a --folder that holds other files too, leaving them as
                            they are: it writes only the files it wrote there before
  --timeout SECONDS         the time for the whole run, the game, what it started and the
                            matching of the expectations (default 60)
  --max-load-ms MS          the load entry must return within this many milliseconds
  --expect-log REGEX        the log must hold a match (ECMAScript syntax, run by PCRE2);
                            repeatable
  --expect-output REGEX     a line the game printed must hold a match (ECMAScript syntax,
                            run by PCRE2); repeatable
  --expect-refused          the host must refuse the plug-in
Exits with 0 when everything expected happened, 1 when it did not, 2 for a wrong command
line and 3 when mq_standin itself ended abnormally.
)";

	// The regex as it was typed, kept for the failure messages, beside its compiled form.
	struct Expectation
	{
		std::string  text;
		BoundedRegex regex;
	};

	// The command line once read. An empty optional means that the option was not given: library
	// then means the host's own file, folder the default name, and load_bound no limit on the load
	// entry.
	struct Options
	{
		REL::Version                             game{ 1, 14, 74, 0 };
		std::wstring                             game_text{ L"1.14.74" };
		bool                                     any_build{ false };
		host::Platform                           platform{ host::Platform::steam };
		std::optional<std::filesystem::path>     library;
		std::optional<std::filesystem::path>     folder;
		bool                                     reuse_folder{ false };
		std::chrono::seconds                     time_limit{ standin::default_time_limit };
		std::optional<std::chrono::milliseconds> load_bound;
		std::vector<Expectation>                 expected_log;
		std::vector<Expectation>                 expected_output;
		bool                                     expect_refused{ false };
		std::filesystem::path                    plugin;
	};

	// Text that cannot be encoded becomes "?", so building a message never fails on an odd path or
	// argument.
	std::string utf8(std::wstring_view a_text)
	{
		return a_text.empty() ? std::string{} : support::encode_utf8(a_text).value_or("?");
	}

	// The store's word on the command line, given by a person and handed to the game's copy.
	std::wstring_view store_name(host::Platform a_platform)
	{
		return a_platform == host::Platform::steam ? L"steam" : L"microsoft-store";
	}

	// The inverse of store_name: it compares with that function's own words, so the two cannot
	// drift apart. The match is exact, upper and lower case included.
	std::optional<host::Platform> store_named(std::wstring_view a_name)
	{
		for (const auto platform : { host::Platform::steam, host::Platform::microsoft_store }) {
			if (a_name == store_name(platform)) {
				return platform;
			}
		}
		return std::nullopt;
	}

	Expectation checked_regex(std::wstring_view a_option, std::string a_regex)
	{
		try {
			// Compiled from a copy of the text: a_regex is moved only once this has succeeded, so
			// the handler below can still quote it.
			auto regex = BoundedRegex{ a_regex };
			return { std::move(a_regex), std::move(regex) };
		} catch (const std::invalid_argument& e) {
			throw std::invalid_argument(utf8(a_option) + " " + a_regex + " is no regex: " + e.what());
		}
	}

	// A whole number from 1 to a_most, of decimal digits alone.
	std::optional<std::uint32_t> parse_count(std::wstring_view a_text, std::uint32_t a_most)
	{
		std::uint32_t count = 0;
		for (const auto digit : a_text) {
			if (digit < L'0' || digit > L'9') {
				return std::nullopt;
			}
			count = count * 10 + static_cast<std::uint32_t>(digit - L'0');
			// Checked after each digit, so count never exceeds a_most when it is multiplied, and a
			// long row of digits cannot overflow it. With a_most 86400, "86400" passes and "86401"
			// is refused at its last digit.
			if (count > a_most) {
				return std::nullopt;
			}
		}
		// Empty text and zero are refused here, as no digit of theirs fails the loop. Leading
		// zeros are accepted: "007" is 7.
		return a_text.empty() || count == 0 ? std::nullopt : std::optional{ count };
	}

	std::chrono::seconds parse_seconds(std::wstring_view a_text)
	{
		const auto seconds = parse_count(a_text, most_seconds);
		if (!seconds) {
			throw std::invalid_argument("--timeout takes a whole number of seconds from 1 to " + std::to_string(most_seconds) + ", not \"" + utf8(a_text) + "\"");
		}
		return std::chrono::seconds{ *seconds };
	}

	std::chrono::milliseconds parse_load_bound(std::wstring_view a_text)
	{
		const auto milliseconds = parse_count(a_text, most_milliseconds);
		if (!milliseconds) {
			throw std::invalid_argument("--max-load-ms takes a whole number of milliseconds from 1 to " + std::to_string(most_milliseconds) + ", not \"" + utf8(a_text) + "\"");
		}
		return std::chrono::milliseconds{ *milliseconds };
	}

	// A build not of the game is meant only when the option says so.
	void require_real_build(const Options& a_options)
	{
		if (a_options.any_build || std::ranges::find(standin::real_game_builds(), a_options.game) != standin::real_game_builds().end()) {
			return;
		}
		const auto nearest = standin::nearest_real_build(a_options.game);
		throw std::invalid_argument("--game " + utf8(a_options.game_text) + " is no game build; " + std::to_string(nearest.major) + "." + std::to_string(nearest.minor) + "." +
									std::to_string(nearest.patch) + " is (--any-build plays a made-up build)");
	}

	// Only the file name of the plug-in is kept, so wherever it came from, it lands directly in
	// the plug-in folder.
	std::filesystem::path plugin_place(const std::filesystem::path& a_folder, const std::filesystem::path& a_plugin)
	{
		return a_folder / SFSE::plugins_folder / a_plugin.filename();
	}

	// The folder as typed, or the default name made of build and store, so that runs for different
	// builds or stores do not share a folder. It may be relative; game_folder makes it absolute.
	std::filesystem::path folder_given(const Options& a_options)
	{
		return a_options.folder.value_or("standin-" + a_options.game.to_text() + "-" + utf8(store_name(a_options.platform)));
	}

	std::filesystem::path game_folder(const Options& a_options)
	{
		return std::filesystem::absolute(folder_given(a_options));
	}

	// The files a run may write in the game folder.
	std::vector<std::filesystem::path> files_written(const Options& a_options)
	{
		// This is the widest set: fill_game_folder leaves out the plug-in and library files that
		// already lie at their places. A file newly written there must be added here too, as the
		// folder check in parse_options goes by this list.
		const auto folder = game_folder(a_options);
		auto       files = host::library_files(folder, a_options.game, a_options.platform);
		files.insert(files.end(), { folder / game_file, folder / host::steam_file, plugin_place(folder, a_options.plugin) });
		return files;
	}

	// Reads the arguments in one pass, then checks what depends on several of them. Every mistake
	// is thrown as std::invalid_argument, which main answers with the usage text. When an option
	// is repeated, its last value counts, except for the two regex options, which collect theirs.
	Options parse_options(const std::vector<std::wstring>& a_arguments)
	{
		Options options;
		bool    plugin_given = false;
		for (std::size_t i = 0; i < a_arguments.size(); ++i) {
			const std::wstring_view argument = a_arguments[i];
			// Takes the argument after the option and moves i onto it, so that the loop does not
			// read it again as an option. Whatever comes next is the value, even if it starts with
			// "--". The name in argument stays valid, as it views the string and not the index.
			const auto              value = [&]() -> std::wstring {
                if (i + 1 == a_arguments.size()) {
                    throw std::invalid_argument(utf8(argument) + " needs a value");
                }
                return a_arguments[++i];
			};
			if (argument == L"--game") {
				options.game_text = value();
				options.game = standin::parse_game_build(options.game_text);
			} else if (argument == L"--any-build") {
				options.any_build = true;
			} else if (argument == L"--store") {
				const auto store = value();
				const auto platform = store_named(store);
				if (!platform) {
					throw std::invalid_argument("--store is steam or microsoft-store, not " + utf8(store));
				}
				options.platform = *platform;
			} else if (argument == L"--library") {
				options.library = std::filesystem::absolute(value());
			} else if (argument == L"--folder") {
				options.folder = value();
				if (options.folder->empty()) {
					throw std::invalid_argument("--folder takes a folder, not an empty value");
				}
			} else if (argument == L"--reuse-folder") {
				options.reuse_folder = true;
			} else if (argument == L"--timeout") {
				options.time_limit = parse_seconds(value());
			} else if (argument == L"--max-load-ms") {
				options.load_bound = parse_load_bound(value());
			} else if (argument == L"--expect-log") {
				options.expected_log.push_back(checked_regex(argument, utf8(value())));
			} else if (argument == L"--expect-output") {
				options.expected_output.push_back(checked_regex(argument, utf8(value())));
			} else if (argument == L"--expect-refused") {
				options.expect_refused = true;
			} else if (argument.starts_with(L"--") || plugin_given) {
				// Both a misspelt option and a second plug-in path end here.
				throw std::invalid_argument("unknown argument " + utf8(argument));
			} else {
				options.plugin = std::filesystem::absolute(argument);
				plugin_given = true;
			}
		}
		if (!plugin_given) {
			throw std::invalid_argument("no plug-in given");
		}
		// Checked only after the loop, since --any-build may follow the --game it permits;
		// likewise the folder and the files depend on build, store and plug-in together.
		require_real_build(options);
		standin::check_folder_option(folder_given(options), game_folder(options), files_written(options));
		for (const auto& file : { std::optional{ options.plugin }, options.library }) {
			// An absent library is an empty optional and is passed over; the plug-in is always
			// checked.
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
		// Set before the plug-in is loaded, so that a message box it shows while loading is
		// intercepted too.
		standin::intercept_message_box(nullptr);
		host::Host host{ { .platform = a_platform, .plugin = a_plugin } };
		const auto loaded = host.load_plugin();
		// Without a loaded plug-in there is no answer to report: the missing "load" line is what
		// lets judge tell this from an entry that answered false.
		if (!host.plugin()) {
			return failed;
		}
		report("load", loaded ? "true" : "false");
		if (!loaded) {
			return failed;
		}
		// Sent only after the load entry has answered true, and before the script, whose first
		// round is to show what the plug-in changed by then.
		host.send_message(post_load_message);
		report("message", "0 (post-load)");
		if (host::mapping_exists(a_platform)) {
			report("mapping", utf8(host::mapping_name(a_platform)));
		}
		standin::play_script(host);
		return passed;
	}

	// The author's library file, or the one the host writes for the build.
	std::vector<std::byte> library_bytes(const Options& a_options)
	{
		if (!a_options.library) {
			// Encoded for the chosen build alone; a file given with --library is instead passed on
			// byte for byte, without a check of its content here.
			return host::encode_library({ .version = a_options.game });
		}
		const auto text = read_file(*a_options.library);
		const auto bytes = std::as_bytes(std::span{ text });
		return { bytes.begin(), bytes.end() };
	}

	// Every file the run writes is claimed and listed first; the plug-in and the library file
	// given stay where they are when they already lie at their places.
	std::filesystem::path fill_game_folder(const Options& a_options)
	{
		const auto          folder = game_folder(a_options);
		const auto          plugin = plugin_place(folder, a_options.plugin);
		const auto          library = a_options.library.value_or(std::filesystem::path{});
		standin::GameFolder game_folder{ folder, a_options.reuse_folder, { a_options.plugin, library } };
		const auto          game = folder / game_file;
		const auto          steam = folder / host::steam_file;
		auto                libraries = host::library_files(folder, a_options.game, a_options.platform);
		// Files already in place drop out of the list, and so out of both the claims and the
		// writes below. Otherwise a library given from within the folder would be overwritten by
		// the run that reads it.
		std::erase_if(libraries, [&](const auto& a_file) { return game_folder.in_place(a_file); });
		const bool copy_plugin = !game_folder.in_place(plugin);
		for (const auto& file : { game, steam }) {
			game_folder.claim(file);
		}
		if (copy_plugin) {
			game_folder.claim(plugin);
		}
		std::ranges::for_each(libraries, [&](const auto& a_file) { game_folder.claim(a_file); });
		// Recorded before the first write, so that a run that stops halfway has already listed the
		// files it leaves behind.
		game_folder.record();

		// The plug-in's folder lies below the game folder, so this creates both; the copies that
		// follow need them.
		std::filesystem::create_directories(plugin.parent_path());
		host::copy_game(standin::own_program(), game, a_options.game);
		// Removed for either store: a folder used for a Steam run before would otherwise keep the
		// Steam library in a Microsoft Store run. Removing a file that is not there is no error.
		std::filesystem::remove(steam);
		if (a_options.platform == host::Platform::steam) {
			host::replace_file(host::beside_program(host::steam_file), steam);
		}
		if (copy_plugin) {
			host::replace_file(a_options.plugin, plugin);
		}
		// Read once, before the loop, so each library file gets the same bytes.
		const auto content = library_bytes(a_options);
		for (const auto& file : libraries) {
			host::write_file(file, content);
		}
		return folder;
	}

	// Collects failures instead of stopping at the first, so one run can name several; an empty
	// list means that the run passed.
	struct Verdict
	{
		std::vector<std::string> failures;

		// The caller builds a_failure even when the condition holds, so its text must be possible
		// to build in both cases.
		void expect(bool a_holds, std::string a_failure)
		{
			if (!a_holds) {
				failures.push_back(std::move(a_failure));
			}
		}
	};

	// The value of the first report with this key. A missing report and an empty value both give
	// an empty string, which judge treats as nothing reported.
	std::string value_of(const Reports& a_reports, std::string_view a_key)
	{
		const auto found = std::ranges::find(a_reports, a_key, [](const auto& a_report) { return std::string_view{ a_report.first }; });
		return found == a_reports.end() ? std::string{} : found->second;
	}

	std::vector<std::string> values_of(const Reports& a_reports, std::string_view a_key)
	{
		std::vector<std::string> values;
		for (const auto& [key, value] : a_reports) {
			if (key == a_key) {
				values.push_back(value);
			}
		}
		return values;
	}

	// Prints in the order of the reports, so the plug-in's calls appear among the steps that led
	// to them. A key without a branch here prints nothing, so a new kind of report needs its own.
	void print_reports(const Reports& a_reports)
	{
		for (const auto& [key, value] : a_reports) {
			if (key == "host_decision") {
				std::printf("host decision: %s\n", value.c_str());
			} else if (key == "library_time") {
				std::printf("%s\n", standin::library_time_line(value).c_str());
			} else if (key == "entry_time") {
				std::printf("%s\n", standin::entry_time_line(value).c_str());
			} else if (key == "load") {
				std::printf("load entry answered: %s\n", value.c_str());
			} else if (key == "call") {
				std::printf("plug-in called the host: %s\n", value.c_str());
			} else if (key == "message") {
				std::printf("message sent: %s\n", value.c_str());
			} else if (key == "mapping") {
				std::printf("address library shared as: %s\n", value.c_str());
			} else if (key == "output") {
				std::printf("%s\n", value.c_str());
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
		// No path and a file whose attributes cannot be read give the same empty answer, which is
		// how a first run without an earlier log looks.
		if (!a_log || !::GetFileAttributesExW(a_log->c_str(), GetFileExInfoStandard, &data)) {
			return std::nullopt;
		}
		// The high half is widened to 64 bits before the shift, as shifting a 32-bit value by 32
		// is undefined. High 1 and low 2 give 4,294,967,298.
		return std::uint64_t{ data.ftLastWriteTime.dwHighDateTime } << 32 | data.ftLastWriteTime.dwLowDateTime;
	}

	// The log when this run wrote it: the one there before is another run's.
	std::optional<std::string> fresh_log(const std::optional<std::filesystem::path>& a_log, std::optional<std::uint64_t> a_before)
	{
		const auto written = written_at(a_log);
		// A log that did not exist before has an empty a_before, which differs from any time, so
		// it counts as fresh; an unchanged time means that this run did not write it.
		if (!written || written == a_before) {
			return std::nullopt;
		}
		std::printf("log (%s):\n", utf8(a_log->native()).c_str());
		return read_file(*a_log);
	}

	// Each expectation searched for within the run's time: in the log, or in each line the
	// game printed. Once the time is out, the expectation that ran out of it is named and
	// the ones after it are not searched.
	class ExpectationJudge
	{
	public:
		// Keeps a reference to the verdict, which must therefore outlive this object. The deadline
		// is the one for the whole run, so matching gets only what the game left of the time.
		ExpectationJudge(Verdict& a_verdict, clock::time_point a_deadline, std::chrono::seconds a_time_limit) :
			_verdict(a_verdict), _deadline(a_deadline), _time_limit(a_time_limit)
		{}

		void expect_in_log(const Expectation& a_expected, const std::optional<std::string>& a_log)
		{
			if (_out_of_time) {
				return;
			}
			// A log that is absent counts as one without a match, so the expectation fails instead
			// of being skipped.
			const auto found = a_log ? a_expected.regex.search(*a_log, _deadline) : SearchResult::not_found;
			judge(found, "--expect-log " + a_expected.text, "the log holds no match for " + a_expected.text);
		}

		void expect_in_lines(const Expectation& a_expected, const std::vector<std::string>& a_lines)
		{
			if (_out_of_time) {
				return;
			}
			auto found = SearchResult::not_found;
			// Ends at the first match, but also when a search is too complex or out of time: that
			// result goes to judge as it is, and the remaining lines are not tried. With no lines
			// at all the result stays not_found.
			for (auto line = a_lines.begin(); line != a_lines.end() && found == SearchResult::not_found; ++line) {
				found = a_expected.regex.search(*line, _deadline);
			}
			judge(found, "--expect-output " + a_expected.text, "the game printed no line that matches " + a_expected.text);
		}

	private:
		// Turns one search result into at most one failure. Only out_of_time affects later
		// expectations; one that is too complex fails alone, and the next is still searched.
		void judge(SearchResult a_found, const std::string& a_option, std::string a_no_match)
		{
			switch (a_found) {
			case SearchResult::found:
				return;
			case SearchResult::not_found:
				_verdict.expect(false, std::move(a_no_match));
				return;
			case SearchResult::too_complex:
				_verdict.expect(false, a_option +
										   " backtracks past PCRE2's limits, so its search could not end: give a simpler expression (fewer nested or adjacent repeats "
										   "such as (.*)* or .*.*)");
				return;
			case SearchResult::out_of_time:
				// From here on both expect methods return at once, so that the one failure below
				// stands for all that were left.
				_out_of_time = true;
				_verdict.expect(false, "the time limit of " + std::to_string(_time_limit.count()) + " s (--timeout) ran out while matching " + a_option +
										   "; the expectations after it were not judged");
				return;
			}
		}

		Verdict&             _verdict;
		clock::time_point    _deadline;
		std::chrono::seconds _time_limit;
		bool                 _out_of_time{ false };
	};

	// What the game's copy reported, held to what the options expect.
	Verdict judge(const Options& a_options, const Reports& a_reports, const std::vector<standin::MessageBoxCall>& a_boxes, const std::optional<std::string>& a_log,
		const standin::ProcessResult& a_game, clock::time_point a_deadline)
	{
		const auto decision = value_of(a_reports, "host_decision");
		const auto loads = decision == host::loads_decision;
		const auto game = a_options.game.to_text();
		Verdict    verdict;
		// Settled first: a game that was cut off has incomplete reports, and judging them would
		// add failures that only follow from the timeout.
		if (a_game.timed_out) {
			verdict.expect(false, "the game and what it started ran past the time limit of " + std::to_string(a_options.time_limit.count()) + " s (--timeout) and were ended");
			return verdict;
		}
		if (a_options.expect_refused) {
			// A refusal must have been reported. An empty decision means that the game ended
			// before the host decided, and that fails here too. The checks below concern a loaded
			// plug-in, so they are skipped.
			verdict.expect(!decision.empty() && !loads, "the host was expected to refuse the plug-in on " + game + "; it decided: " + (decision.empty() ? "nothing" : decision));
			return verdict;
		}
		verdict.expect(loads, "the host does not load the plug-in on " + game + ": " + (decision.empty() ? "no decision" : decision));
		const auto answer = value_of(a_reports, "load");
		// Asked only when the host loads the plug-in, as a refusal has already failed above and
		// would otherwise be counted twice. An empty answer means that the "load" report never
		// came, for example because the process ended inside the entry.
		verdict.expect(!loads || answer == "true", answer.empty() ? "the load entry did not return" : "the load entry answered " + answer);
		const auto entry_time = standin::entry_time_in(a_reports);
		// Without a reported time there is nothing to compare. A time equal to the bound passes.
		if (a_options.load_bound && entry_time) {
			verdict.expect(*entry_time <= *a_options.load_bound, "the load entry took " + standin::milliseconds_text(*entry_time) + ", more than the bound of " +
																	 std::to_string(a_options.load_bound->count()) + " ms (--max-load-ms)");
		}
		verdict.expect(a_boxes.empty(), "the plug-in showed a message box: it ended the game");
		// The copy returns passed only after playing the whole script, so any other code means
		// that it stopped on the way, even if the load entry had answered true.
		verdict.expect(!loads || a_game.exit_code == passed, "the game ended with exit code " + std::to_string(a_game.exit_code));
		ExpectationJudge expectations{ verdict, a_deadline, a_options.time_limit };
		for (const auto& expected : a_options.expected_log) {
			expectations.expect_in_log(expected, a_log);
		}
		// Only the values reported as "output", the script's lines, are searched, not the other
		// reports or the raw output.
		const auto printed = values_of(a_reports, "output");
		for (const auto& expected : a_options.expected_output) {
			expectations.expect_in_lines(expected, printed);
		}
		return verdict;
	}

	// What the game wrote to standard error, whole lines of it up to the cap, set apart.
	void print_game_error(const standin::ProcessResult& a_game)
	{
		if (a_game.error.empty()) {
			std::printf("the game's standard error: empty\n");
			return;
		}
		std::printf("the game's standard error:\n");
		for (std::size_t from = 0; from < a_game.error.size();) {
			// The last line may lack its newline: find then gives npos, min turns that into the
			// size, and from ends one past it, which stops the loop.
			const auto end = std::min(a_game.error.find('\n', from), a_game.error.size());
			auto       line = std::string_view{ a_game.error }.substr(from, end - from);
			// Standard error may come with CR LF line ends; a CR left in would send the cursor
			// back to the start of the printed line.
			if (line.ends_with('\r')) {
				line.remove_suffix(1);
			}
			// The view is not null-terminated, so its length is passed as the precision.
			std::printf("  | %.*s\n", static_cast<int>(line.size()), line.data());
			from = end + 1;
		}
		if (a_game.error_cut > 0) {
			std::printf("  (%zu more bytes of it cut: the report shows the first %zu)\n", a_game.error_cut, game_error_shown);
		}
		std::printf("end of the game's standard error\n");
	}

	// One run from the empty folder to the exit code. The order matters: the folder is filled
	// before the copy starts, the log's time is taken before the game can write it, and everything
	// observed is printed before the judging, so that the report is complete whatever the verdict.
	int run(const Options& a_options)
	{
		// One deadline for filling the folder, the game and the matching; each step gets what the
		// earlier ones left.
		const auto deadline = clock::now() + a_options.time_limit;
		const auto folder = fill_game_folder(a_options);
		std::printf("stand-in game %s (%s) in %s\nplug-in: %s\n", a_options.game.to_text().c_str(), utf8(store_name(a_options.platform)).c_str(),
			utf8(folder.native()).c_str(), utf8(a_options.plugin.native()).c_str());

		const auto log_file = log_path(a_options.plugin);
		// Must be read before the game starts, as fresh_log compares the time after the run with
		// it.
		const auto log_before = written_at(log_file);
		const auto plugin = plugin_place(folder, a_options.plugin);
		// With a limit of 60 s and 2 s spent on filling the folder, the game gets 58,000 ms. If
		// nothing is left the difference is zero or negative, so at least 1 ms is passed.
		const auto time_left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()), std::chrono::milliseconds{ 1 });
		auto       child = standin::run_process(folder / game_file, { std::wstring{ play_flag }, plugin.native(), std::wstring{ store_name(a_options.platform) } },
				  { .working_directory = folder, .environment = {}, .debugged = false, .time_limit = time_left, .error_kept = game_error_shown });
		const auto boxes = standin::take_message_boxes(child.output);
		const auto reports = parse_reports(child.output);
		print_reports(reports);
		for (const auto& box : boxes) {
			std::printf("message box \"%s\": %s\n", box.caption.c_str(), box.text.c_str());
		}
		// Read after the process has ended, when the plug-in can no longer add to its log.
		const auto log = fresh_log(log_file, log_before);
		if (log) {
			std::fwrite(log->data(), 1, log->size(), stdout);
		}
		print_game_error(child);

		const auto verdict = judge(a_options, reports, boxes, log, child, deadline);
		// A code that is neither of the copy's own suggests an end such as a crash. The whole
		// output is then printed, including lines that are no reports and that print_reports
		// therefore left out.
		if (child.exit_code != passed && child.exit_code != failed && !child.timed_out) {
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
		// Skips the program's own name. With a count of 0 the min makes both ends equal, so the
		// result is empty. The strings are copied here, before the list is freed.
		std::vector<std::wstring> result(list + std::min(count, 1), list + count);
		::LocalFree(list);
		return result;
	}
}

// Picks the side to play by the arguments. The copy answers through reports and its exit code; the
// starting side prints for a person.
int main()
{
	const auto given = arguments();
	// The game's copy ends as the game would, its faults its own; the stand-in itself ends
	// with a line when anything goes wrong in it.
	if (given.size() == 3 && given[0] == play_flag) {
		// Reports are read line by line, whole.
		::_setmode(::_fileno(stdout), _O_BINARY);
		try {
			// A store name that is not known makes value() throw, which is reported below like any
			// other error.
			return play(given[1], store_named(given[2]).value());
		} catch (const std::exception& e) {
			// Sent as a report, so that the starting side prints it among the others in its place.
			report("error", e.what());
			return failed;
		}
	}
	standin::report_abnormal_ends("mq_standin");
	try {
		return run(parse_options(given));
	} catch (const std::invalid_argument& e) {
		// Caught ahead of std::exception, its base class, which would otherwise take it and lose
		// the usage text and its own exit code.
		std::fprintf(stderr, "mq_standin: %s\n%.*s", e.what(), static_cast<int>(usage.size()), usage.data());
		return usage_error;
	} catch (const std::exception& e) {
		std::printf("stand-in error: %s\n", e.what());
		return failed;
	}
}
