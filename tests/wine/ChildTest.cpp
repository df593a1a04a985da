#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Child.h"

namespace
{
	constexpr std::chrono::seconds short_limit{ 3 };

	// A file to which each start of a child adds a line, as the program never_starting does;
	// one for each test, since the runner may run them at once.
	class StartsFile
	{
	public:
		explicit StartsFile(const wchar_t* a_name) :
			_path(std::filesystem::current_path() / a_name)
		{
			std::filesystem::remove(_path);
		}
		~StartsFile() { std::filesystem::remove(_path); }

		StartsFile(const StartsFile&) = delete;
		StartsFile& operator=(const StartsFile&) = delete;

		standin::ProcessOptions options() const
		{
			return { .working_directory = {}, .environment = { L"MQ_STARTS=" + _path.wstring() }, .debugged = false, .time_limit = short_limit };
		}

		std::string lines() const
		{
			std::ifstream in{ _path };
			return { std::istreambuf_iterator<char>{ in }, {} };
		}

	private:
		std::filesystem::path _path;
	};

	MQ_CHILD_SCENARIO(hang_after_a_line)
	{
		const auto path = std::getenv("MQ_STARTS");
		if (const auto file = path ? std::fopen(path, "a") : nullptr) {
			std::fputs("started\n", file);
			std::fclose(file);
		}
		std::fputs("running\n", stdout);
		std::fflush(stdout);
		::Sleep(INFINITE);
	}

	// A child that hangs in the code under test is a failure of its own: it is ended at its
	// limit and said to have timed out, with what it wrote, and never started again.
	TEST(Child, ThatHangsInItsScenarioIsEndedAtItsLimitAndNotStartedAgain)
	{
		const StartsFile starts{ L"hanging-child-starts.txt" };
		const auto       result = test::run_child("hang_after_a_line", starts.options());
		EXPECT_TRUE(result.timed_out);
		EXPECT_EQ(result.exit_code, standin::timed_out_exit_code);
		EXPECT_EQ(result.output, "running\n");
		EXPECT_EQ(starts.lines(), "started\n");
	}

	// A program that never comes to its scenario stands for a start that Wine failed: it is
	// started once more, and then given up as timed out.
	TEST(Child, ThatNeverComesToItsScenarioIsStartedOnceMore)
	{
		const StartsFile starts{ L"never-started-child-starts.txt" };
		const auto       result = test::run_child("any", starts.options(), std::filesystem::current_path() / L"never_starting.exe");
		EXPECT_TRUE(result.timed_out);
		EXPECT_EQ(starts.lines(), "started\nstarted\n");
	}
}
