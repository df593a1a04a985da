/*
 * The parent process puts two copies of the probe DLL in a folder, leaves an old line in the log
 * and runs the scenario in a child process that starts in that folder. The child loads both
 * copies, lets the first write alone, opens the log from the second, then lets both write at once
 * from two threads. The parent reads the finished file as raw bytes and sorts the numbers by tag,
 * so that a lost, doubled, torn or reordered line shows.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "SFSE/Logger.h"
#include "support/UniqueHandle.h"

// Two modules that log to one file, two copies of a plug-in or two plug-ins of one name,
// keep every line of both: the first to open it in the process empties it, and each line
// goes whole to the end of the file.

namespace
{
	constexpr wchar_t probe_file[] = L"log_writer_probe.dll";
	// Windows loads files of different paths as separate modules, so each copy brings a logger
	// with state of its own.
	constexpr wchar_t first_copy[] = L"Writer.dll";
	constexpr wchar_t second_copy[] = L"Writer - Copy.dll";
	constexpr char    log_name[] = "two_writers";
	constexpr int     early_lines = 100;    // the first copy's, before the second opens the log
	constexpr int     racing_lines = 3000;  // each copy's, both at once

	using open_log_t = void (*)(const char*);
	using write_lines_t = void (*)(const char*, int, int);

	struct Writer
	{
		open_log_t    open_log;
		write_lines_t write_lines;

		// The full path picks the copy in the child's folder and leaves nothing to the DLL search
		// order. Exit code 2 reaches the parent's check of the exit code before any line is
		// written.
		explicit Writer(const wchar_t* a_file)
		{
			const auto module = ::LoadLibraryW((std::filesystem::current_path() / a_file).c_str());
			open_log = reinterpret_cast<open_log_t>(reinterpret_cast<void*>(::GetProcAddress(module, "open_log")));
			write_lines = reinterpret_cast<write_lines_t>(reinterpret_cast<void*>(::GetProcAddress(module, "write_lines")));
			if (!open_log || !write_lines) {
				std::fprintf(stderr, "could not load %ls\n", a_file);
				std::exit(2);
			}
		}
	};

	MQ_CHILD_SCENARIO(two_writers)
	{
		const Writer first{ first_copy };
		const Writer second{ second_copy };
		first.open_log(log_name);
		first.write_lines("a", 0, early_lines);
		second.open_log("TWO_WRITERS");  // the same file, as the file system takes names

		// A manual-reset event stays set: one SetEvent releases both threads, and a thread that
		// comes to the wait late passes too.
		const support::UniqueHandle start{ ::CreateEventW(nullptr, TRUE, FALSE, nullptr) };
		const auto                  write = [&](const Writer& a_writer, const char* a_tag, int a_first) {
            // The tag and first number are copied because these parameters end when write returns,
            // perhaps before the thread reads them. The writers and the event outlive both joins.
            return std::thread{ [&, a_tag, a_first] {
                ::WaitForSingleObject(start.get(), INFINITE);
                a_writer.write_lines(a_tag, a_first, racing_lines);
            } };
		};
		// The first copy goes on at 100, so its numbers run from 0 to 3099 without a gap.
		auto first_thread = write(first, "a", early_lines);
		auto second_thread = write(second, "b", 0);
		::SetEvent(start.get());
		first_thread.join();
		second_thread.join();
	}

	std::filesystem::path log_file()
	{
		return SFSE::log::log_directory().value() / (std::string{ log_name } + ".log");
	}

	std::vector<int> counting(int a_count)
	{
		std::vector<int> numbers(static_cast<std::size_t>(a_count));
		for (int number = 0; number < a_count; ++number) {
			numbers[static_cast<std::size_t>(number)] = number;
		}
		return numbers;
	}

	TEST(LogWriters, TwoModulesOfOneLogKeepEveryLineOfBothWhole)
	{
		const auto folder = std::filesystem::current_path() / "two-writers";
		std::filesystem::remove_all(folder);
		std::filesystem::create_directories(folder);
		for (const auto* copy : { first_copy, second_copy }) {
			std::filesystem::copy_file(probe_file, folder / copy);
		}
		std::filesystem::create_directories(log_file().parent_path());
		// Were this line to survive, the pattern below would reject it: "a " is followed by words,
		// not by five digits.
		std::ofstream{ log_file(), std::ios::binary } << "[00:00:00.000] [ 1 ] [I] a line of the game's last start\r\n";

		standin::ProcessOptions options;
		options.working_directory = folder;
		const auto result = test::run_child("two_writers", options);
		ASSERT_EQ(result.exit_code, 0u) << result.output;

		std::ifstream                           in{ log_file(), std::ios::binary };
		const std::string                       log{ std::istreambuf_iterator<char>{ in }, {} };
		// The file is read in binary and cut at \n, so the \r stays at the end of each line.
		const std::regex                        line_format{ R"(\[\d\d:\d\d:\d\d\.\d\d\d\] \[ *\d+ *\] \[I\] ([ab]) (\d{5})\r)" };
		std::map<std::string, std::vector<int>> numbers;
		std::size_t                             start = 0;
		for (auto end = log.find('\n'); end != std::string::npos; start = end + 1, end = log.find('\n', start)) {
			const auto  line = log.substr(start, end - start);
			std::smatch parts;
			ASSERT_TRUE(std::regex_match(line, parts, line_format)) << "a line cut or torn: " << line;
			numbers[parts[1].str()].push_back(std::stoi(parts[2].str()));
		}
		// start lies one past the last \n, which is the size of the log only if nothing follows
		// that \n.
		EXPECT_EQ(start, log.size()) << "the log ends inside a line";
		EXPECT_EQ(numbers["a"], counting(early_lines + racing_lines));
		EXPECT_EQ(numbers["b"], counting(racing_lines));
		std::filesystem::remove_all(folder);
	}
}
