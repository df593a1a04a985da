/*
 * Runs the logger in child processes with some system functions replaced, and compares the lines
 * they write with the expected report. The child drops standard output and hooks
 * OutputDebugStringW before it logs, so the captured output holds standard error and marked copies
 * of the debug strings. The parent first puts an obstacle in the log's place where a case needs
 * one, and passes the log's name and the wanted refusal through environment variables.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Child.h"
#include "ImportHook.h"
#include "SFSE/Logger.h"
#include "support/Text.h"
#include "support/UniqueHandle.h"

// When its log cannot be opened or written, a plug-in goes on without it and says why,
// once, where a player and an author see it: standard error and the debugger output.

namespace
{
	using SFSE::log::level;

	// These two variables carry a test's choices from options() in the parent to the open_log
	// scenario in the child.
	constexpr char             name_variable[] = "MQ_LOG_NAME";
	constexpr char             refusal_variable[] = "MQ_LOG_REFUSAL";
	// Tells a debug string's copy from the same text written straight to standard error.
	constexpr std::string_view debugger_marker = "sent to the debugger: ";
	constexpr std::string_view refusal_documents = "documents";

	std::string environment(const char* a_name)
	{
		// An unset variable reads as an empty one, since a std::string cannot be built from a null
		// pointer.
		const auto value = std::getenv(a_name);
		return value ? value : "";
	}

	// What the child writes on standard output is dropped, so that what reaches the parent
	// came through standard error.
	void drop_standard_output()
	{
		// Both routes are closed: freopen redirects the C runtime's stream, and SetStdHandle
		// covers code that asks the platform for the handle. What was buffered before goes out to
		// the old target first.
		std::fflush(stdout);
		(void)std::freopen("NUL", "w", stdout);
		::SetStdHandle(STD_OUTPUT_HANDLE, ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
	}

	using output_debug_string_t = void(WINAPI*)(LPCWSTR);
	// Null until note_debug_strings has set the hook; note_debug_string calls it without a check.
	output_debug_string_t forward_debug_string = nullptr;

	// Notes every debug string on standard error, then passes it on to the platform, so
	// that an attached debugger still receives it.
	void WINAPI note_debug_string(LPCWSTR a_text)
	{
		// The precision bounds the view, which promises no terminator. No line break is added, so
		// the debug string must bring its own for lines() to see it. encode_utf8 has no value for
		// empty text, hence the fallback.
		std::fprintf(stderr, "%.*s%s", static_cast<int>(debugger_marker.size()), debugger_marker.data(), support::encode_utf8(a_text).value_or("").c_str());
		std::fflush(stderr);
		forward_debug_string(a_text);
	}

	// Returns the replaced function with the signature of its replacement, so a caller can store
	// and call it without a cast.
	template <class Function>
	Function replace(const char* a_dll, const char* a_function, Function a_replacement)
	{
		return reinterpret_cast<Function>(standin::replace_import(nullptr, a_dll, a_function, reinterpret_cast<const void*>(a_replacement)));
	}

	// The system's own, not the import that a hook takes the place of.
	template <class Function>
	Function system_function(const wchar_t* a_dll, const char* a_function)
	{
		// GetModuleHandleW finds only a module that is already loaded, as kernel32.dll is in a
		// Windows process.
		return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(a_dll), a_function)));
	}

	void note_debug_strings()
	{
		forward_debug_string = replace("kernel32.dll", "OutputDebugStringW", &note_debug_string);
		// This line on standard error also breaks the parent's exact count of lines, so a missing
		// hook cannot pass unnoticed.
		if (!forward_debug_string) {
			std::fputs("OutputDebugStringW is not imported\n", stderr);
		}
	}

	// Windows refuses to open a read-only file for writing, and to replace a hidden or
	// system file by a normal one; Wine, run by the superuser as here, does neither.
	HANDLE WINAPI create_as_windows(LPCWSTR a_name, DWORD a_access, DWORD a_share, LPSECURITY_ATTRIBUTES a_security, DWORD a_disposition, DWORD a_flags, HANDLE a_template)
	{
		// Looked up once, past the import table: a plain call to CreateFileW here would come back
		// into this hook without end.
		static const auto create = system_function<decltype(&::CreateFileW)>(L"kernel32.dll", "CreateFileW");
		constexpr DWORD   kept_from_replacement = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
		const auto        attributes = ::GetFileAttributesW(a_name);
		const auto        read_only = (attributes & FILE_ATTRIBUTE_READONLY) && (a_access & GENERIC_WRITE);
		// CREATE_ALWAYS on a hidden file with neither attribute in a_flags is refused, while
		// OPEN_EXISTING on the same file goes through.
		const auto        kept = (attributes & kept_from_replacement) && a_disposition == CREATE_ALWAYS && !(a_flags & kept_from_replacement);
		// INVALID_FILE_ATTRIBUTES has all its bits set, so for a file that does not exist both
		// conditions may come out true. Without the first check, no new log could be created.
		if (attributes != INVALID_FILE_ATTRIBUTES && (read_only || kept)) {
			::SetLastError(ERROR_ACCESS_DENIED);
			return INVALID_HANDLE_VALUE;
		}
		return create(a_name, a_access, a_share, a_security, a_disposition, a_flags, a_template);
	}

	// With the result set to null, a caller that frees it even after a failure passes null to
	// CoTaskMemFree, which accepts it.
	HRESULT WINAPI no_documents(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* a_path)
	{
		*a_path = nullptr;
		return E_FAIL;
	}

	MQ_CHILD_SCENARIO(open_log)
	{
		// All hooks go in before setup, so that its own system calls and its report already pass
		// through them.
		drop_standard_output();
		note_debug_strings();
		replace("kernel32.dll", "CreateFileW", &create_as_windows);
		if (environment(refusal_variable) == refusal_documents) {
			replace("shell32.dll", "SHGetKnownFolderPath", &no_documents);
		}
		SFSE::log::setup(environment(name_variable));
		// Two more records after setup: a report repeated for each record would show as extra
		// lines in the parent.
		SFSE::log::emit(level::info, "the plug-in goes on");
		SFSE::log::emit(level::error, "and says no more about its log");
	}

	std::filesystem::path log_folder()
	{
		// value() throws when there is no folder, which fails the test instead of letting it work
		// on an empty path.
		return SFSE::log::log_directory().value();
	}

	std::filesystem::path log_file(const std::string& a_name)
	{
		return log_folder() / support::decode_utf8(a_name + ".log").value();
	}

	void write_file(const std::filesystem::path& a_file, std::string_view a_text)
	{
		// The temporary stream is closed at the end of this statement, so the file is complete
		// before the caller goes on.
		std::ofstream{ a_file, std::ios::binary } << a_text;
	}

	// Splits at line feeds, drops a carriage return before each, and leaves out text after the
	// last one: "a\r\nb" gives just "a".
	std::vector<std::string> lines(const std::string& a_text)
	{
		std::vector<std::string> found;
		std::size_t              start = 0;
		for (auto end = a_text.find('\n'); end != std::string::npos; start = end + 1, end = a_text.find('\n', start)) {
			auto line = a_text.substr(start, end - start);
			if (line.ends_with('\r')) {
				line.pop_back();
			}
			found.push_back(std::move(line));
		}
		return found;
	}

	std::size_t count(const std::vector<std::string>& a_lines, const std::string& a_line)
	{
		// Whole lines are compared, so a report behind the debugger marker does not count as the
		// plain one.
		return static_cast<std::size_t>(std::count(a_lines.begin(), a_lines.end(), a_line));
	}

	// The one line that starts so, among a_lines; empty when there is none or more than one.
	std::string only_line_starting(const std::vector<std::string>& a_lines, const std::string& a_start)
	{
		std::string found;
		for (const auto& line : a_lines) {
			if (line.starts_with(a_start)) {
				if (!found.empty()) {
					// An empty result equals no expected report, so a duplicate fails the caller's
					// comparison.
					return {};
				}
				found = line;
			}
		}
		return found;
	}

	std::filesystem::path documents_games()
	{
		return log_folder().parent_path().parent_path().parent_path();  // Documents\My Games
	}

	// A file where a folder goes, a folder where the file goes.
	std::filesystem::path put_file(const std::filesystem::path& a_path)
	{
		// Clears whatever stands there, a folder with all it holds included, since no file can be
		// written in a folder's place. The parent folder must exist, as write_file makes none.
		std::filesystem::remove_all(a_path);
		write_file(a_path, "a file, not a folder");
		return a_path;
	}

	std::filesystem::path put_folder(const std::filesystem::path& a_path)
	{
		std::filesystem::create_directories(a_path);
		return a_path;
	}

	template <DWORD attributes>
	std::filesystem::path put_file_marked(const std::filesystem::path& a_path)
	{
		// The attributes are set after the text is written, because a read-only file can no longer
		// be opened for writing.
		std::filesystem::create_directories(a_path.parent_path());
		write_file(a_path, "an earlier start's log");
		::SetFileAttributesW(a_path.c_str(), attributes);
		return a_path;
	}

	// One obstacle and the report it must lead to. Both steps are functions, so paths are worked
	// out when the case runs and not while the table is built at program start.
	struct OpenCase
	{
		const char* label;
		std::string name;  // the plug-in's
		// Puts what stands in the way of the log of that name; returns what to remove
		// afterwards (the log's folders are made anew by the next log).
		std::filesystem::path (*put)(const std::string& a_name);
		// Gives the words that stand between "because " and the full stop in the report.
		std::string (*cause)(const std::string& a_name);
	};

	// An empty path from put means that the name itself is the obstacle and nothing needs
	// removing. The last name has 252 characters, and ".log" brings it to 256, one over the limit.
	const std::vector<OpenCase> open_cases{
		{ "a file named Logs where the folder goes", "logs_is_a_file",
			[](const std::string&) { return put_file(log_folder()); },
			[](const std::string&) { return support::path_text(log_folder()) + " is a file, where a folder of the log's path goes: move or delete that file"; } },
		{ "a file named My Games, three folders up", "games_is_a_file",
			[](const std::string&) { return put_file(documents_games()); },
			[](const std::string&) { return support::path_text(documents_games()) + " is a file, where a folder of the log's path goes: move or delete that file"; } },
		{ "a folder in the file's place", "folder_in_place",
			[](const std::string& a_name) { return put_folder(log_file(a_name)); },
			[](const std::string& a_name) { return support::path_text(log_file(a_name)) + " is a folder, where the log file goes: move or delete that folder"; } },
		{ "a read-only file in the file's place", "read_only",
			[](const std::string& a_name) { return put_file_marked<FILE_ATTRIBUTE_READONLY>(log_file(a_name)); },
			[](const std::string& a_name) { return support::path_text(log_file(a_name)) + " is read-only: clear its read-only attribute, or delete it"; } },
		{ "a hidden file in the file's place", "hidden",
			[](const std::string& a_name) { return put_file_marked<FILE_ATTRIBUTE_HIDDEN>(log_file(a_name)); },
			[](const std::string& a_name) { return support::path_text(log_file(a_name)) + " is marked hidden or system, and the system replaces no such file: clear those attributes, or delete it"; } },
		{ "a name that no file may have", "a|b",
			[](const std::string&) { return std::filesystem::path{}; },
			[](const std::string&) { return std::string{ "its name holds '|', which no file name may hold: the plug-in's name must not" }; } },
		{ "a name longer than a file's may be", std::string(252, 'n'),
			[](const std::string&) { return std::filesystem::path{}; },
			[](const std::string&) { return std::string{ "its name is 256 characters long, and a file name may have at most 255: the plug-in's name must be shorter" }; } },
	};

	void remove_obstacle(const std::filesystem::path& a_path)
	{
		// The attributes are reset first, since Windows deletes no read-only file.
		if (!a_path.empty()) {
			::SetFileAttributesW(a_path.c_str(), FILE_ATTRIBUTE_NORMAL);
			std::filesystem::remove_all(a_path);
		}
	}

	standin::ProcessOptions options(const std::string& a_name, std::string_view a_refusal)
	{
		standin::ProcessOptions options;
		// An empty a_refusal gives "MQ_LOG_REFUSAL=", which the child reads as empty, so open_log
		// leaves the Documents lookup alone.
		for (const auto& variable : { std::string{ name_variable } + "=" + a_name, std::string{ refusal_variable } + "=" + std::string{ a_refusal } }) {
			options.environment.push_back(support::decode_utf8(variable).value());
		}
		return options;
	}

	// The report, once on standard error and once on the debugger output, with or without a
	// debugger, and nothing else: the plug-in's later records do not repeat it, and the
	// child ends as usual.
	void expect_reported_once(const std::string& a_scenario, const standin::ProcessOptions& a_options, const std::string& a_start, const std::string& a_expected)
	{
		const auto plain = test::run_child(a_scenario, a_options);
		EXPECT_EQ(plain.exit_code, 0u) << plain.output;
		const auto output = lines(plain.output);
		const auto report = only_line_starting(output, a_start);
		EXPECT_EQ(report, a_expected) << plain.output;
		// The hook's copy must carry the same text as the line on standard error.
		EXPECT_EQ(count(output, std::string{ debugger_marker } + report), 1u) << "not on the debugger output while no debugger is attached\n"
																			  << plain.output;
		// One plain line and one marked copy; a third would be a repeat or some other message.
		EXPECT_EQ(output.size(), 2u) << plain.output;

		auto debugged_options = a_options;
		debugged_options.debugged = true;
		const auto debugged = test::run_child(a_scenario, debugged_options);
		EXPECT_EQ(debugged.exit_code, 0u) << debugged.output;
		// Looked for without the marker, because the hook hands the original text on to the
		// platform.
		EXPECT_EQ(count(lines(debugged.debug_output), a_expected), 1u) << debugged.debug_output;
	}

	TEST(LogFailure, AnUnopenedLogIsReportedOnceWithItsRealCause)
	{
		for (const auto& c : open_cases) {
			SCOPED_TRACE(c.label);
			// The obstacle must stand before the child starts. EXPECT failures do not leave the
			// loop, so it is removed afterwards even then; a file left in a folder's place would
			// block the cases that follow.
			const auto obstacle = c.put(c.name);
			const auto start = c.name + " writes no log: ";
			expect_reported_once("open_log", options(c.name, {}), start,
				start + support::path_text(log_file(c.name)) + " cannot be opened, because " + c.cause(c.name) + ". The plug-in goes on without its log.");
			remove_obstacle(obstacle);
		}
	}

	// Another program holds the log open and lets no one write it, as an editor may.
	TEST(LogFailure, ALogHeldByAnotherProgramIsReportedAsSuch)
	{
		const auto file = log_file("held_elsewhere");
		std::filesystem::create_directories(file.parent_path());
		write_file(file, "an earlier start's log");
		// Share mode 0 makes other attempts to open the file fail while this handle is open, so
		// held has to last through both child runs.
		const support::UniqueHandle held{ ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) };
		ASSERT_TRUE(held.valid()) << ::GetLastError();
		const std::string start = "held_elsewhere writes no log: ";
		expect_reported_once("open_log", options("held_elsewhere", {}), start,
			start + support::path_text(file) + " cannot be opened, because another program has it open and lets no one else write it: close that program. The plug-in goes on without its log.");
	}

	TEST(LogFailure, NoDocumentsFolderIsReported)
	{
		const std::string start = "no_documents writes no log: ";
		// This report names no log file, as its path cannot be formed without the folder.
		expect_reported_once("open_log", options("no_documents", refusal_documents), start,
			start + "the system does not say where the Documents folder is, where the log goes. The plug-in goes on without its log.");
	}

	// A full disk refuses the writes while it is full; records written before and after
	// it are in the log.
	bool disk_full = false;

	BOOL WINAPI write_unless_full(HANDLE a_file, LPCVOID a_data, DWORD a_size, LPDWORD a_written, LPOVERLAPPED a_overlapped)
	{
		// The system's own address again, so that the call below does not return to this hook.
		static const auto write = system_function<decltype(&::WriteFile)>(L"kernel32.dll", "WriteFile");
		if (disk_full) {
			*a_written = 0;
			::SetLastError(ERROR_DISK_FULL);
			return FALSE;
		}
		return write(a_file, a_data, a_size, a_written, a_overlapped);
	}

	MQ_CHILD_SCENARIO(log_on_a_full_disk)
	{
		drop_standard_output();
		note_debug_strings();
		SFSE::log::setup("full_disk");
		// Hooked after setup and while disk_full is false, so the first record still reaches the
		// file through write_unless_full.
		replace("kernel32.dll", "WriteFile", &write_unless_full);
		SFSE::log::info("written before");
		disk_full = true;
		// Three losses in a row belong to one refusal and give one report. The record written
		// after them ends it, so "lost again" is reported anew.
		for (int record = 1; record <= 3; ++record) {
			SFSE::log::info("lost {}", record);
		}
		disk_full = false;
		SFSE::log::info("written between");
		disk_full = true;
		SFSE::log::info("lost again");
		disk_full = false;
		SFSE::log::info("written after");
	}

	TEST(LogFailure, AFullDiskIsReportedOnceForEachTimeItRefusesTheLog)
	{
		const auto result = test::run_child("log_on_a_full_disk");
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		const auto report = "full_disk cannot write its log " + support::path_text(log_file("full_disk")) +
							", because the disk is full: free some space on it: records are missing from it from here on. The plug-in goes on.";
		const auto output = lines(result.output);
		EXPECT_EQ(count(output, report), 2u) << result.output;
		EXPECT_EQ(count(output, std::string{ debugger_marker } + report), 2u) << result.output;
		// Two refusals, each once on standard error and once as a marked copy.
		EXPECT_EQ(output.size(), 4u) << result.output;

		std::ifstream            in{ log_file("full_disk"), std::ios::binary };
		const std::string        log{ std::istreambuf_iterator<char>{ in }, {} };
		std::vector<std::string> texts;
		for (const auto& line : lines(log)) {
			// The mark "] [I] " is 6 characters long, so the cut leaves only the message and drops
			// what stands before it, which the test does not compare.
			texts.push_back(line.substr(line.find("] [I] ") + 6));
		}
		EXPECT_EQ(texts, (std::vector<std::string>{ "written before", "written between", "written after" })) << log;
	}
}
