#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/SourcePath.h"

namespace
{
	struct TrimCase
	{
		std::string path;
		std::string expected;
	};

	void PrintTo(const TrimCase& a_case, std::ostream* a_out)
	{
		*a_out << a_case.path;
	}

	class TrimSourcePath : public ::testing::TestWithParam<TrimCase>
	{};

	TEST_P(TrimSourcePath, ShowsWhatFollowsTheLeftmostSourceRoot)
	{
		EXPECT_EQ(support::trim_source_path(GetParam().path), GetParam().expected);
	}

	INSTANTIATE_TEST_SUITE_P(Cases, TrimSourcePath,
		::testing::Values(
			TrimCase{ R"(D:\build\plugin\src\REL\ID)", "REL/ID" },
			TrimCase{ R"(D:\work\include\extra\src\SFSE\Trampoline)", "extra/src/SFSE/Trampoline" },
			TrimCase{ R"(D:\build\plugin\main)", "D:/build/plugin/main" },
			TrimCase{ R"(D:\build\plugin\lib\..\src\REL\ID)", "REL/ID" },
			TrimCase{ R"(D:\build\Src\REL\ID)", "D:/build/Src/REL/ID" },
			TrimCase{ R"(D:\build\mysrc\REL\ID)", "D:/build/mysrc/REL/ID" },
			TrimCase{ "src/REL/ID", "REL/ID" },
			TrimCase{ "/work/main/include/REL/Module.h", "REL/Module.h" },
			TrimCase{ R"(D:\a\.\b\\c\src\x.cpp)", "x.cpp" },
			TrimCase{ "../src/support/Fatal.cpp", "support/Fatal.cpp" },
			TrimCase{ "/a/b/../../../c/main.cpp", "/c/main.cpp" },
			TrimCase{ "a/src", "a/src" },
			TrimCase{ "a/src/../b.cpp", "a/b.cpp" }));
}
