#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "BoundedRegex.h"

// The expectations' regex: the ECMAScript syntax that authors wrote for std::regex, searched
// for with an end however the expression backtracks, and however long the text is.

namespace
{
	using standin::BoundedRegex;
	using standin::SearchResult;

	const auto far_ahead = std::chrono::steady_clock::now() + std::chrono::hours{ 1 };

	struct Search
	{
		const char*  expression;
		std::string  subject;
		SearchResult result;
	};

	void PrintTo(const Search& a_case, std::ostream* a_out)
	{
		*a_out << a_case.expression;
	}

	class Searches : public ::testing::TestWithParam<Search>
	{};

	TEST_P(Searches, FindWhatECMAScriptFinds)
	{
		EXPECT_EQ(BoundedRegex{ GetParam().expression }.search(GetParam().subject, far_ahead), GetParam().result);
	}

	const std::string line = "game round 1: vtable answered 7";

	INSTANTIATE_TEST_SUITE_P(E2E, Searches,
		::testing::Values(Search{ R"(^game round \d: vtable answered 7$)", line, SearchResult::found },
			Search{ R"(vtable answered)", line, SearchResult::found },           // within the text
			Search{ R"([\s\S]*END)", "one\r\ntwo\nEND", SearchResult::found },   // across lines
			Search{ R"(\bvtable\b \w+ \d)", line, SearchResult::found },         // word boundaries, classes
			Search{ R"(round (?=1)\d)", line, SearchResult::found },             // lookahead
			Search{ R"(round (?!1)\d)", line, SearchResult::not_found },         // negative lookahead
			Search{ R"((an)swered.*\1)", "answered and", SearchResult::found },  // back-reference
			Search{ R"(a.*?d)", line, SearchResult::found },                     // lazy repeat
			Search{ R"(\x67\u0061me)", line, SearchResult::found },              // \xhh and \uhhhh
			Search{ R"(one.two)", "one\rtwo", SearchResult::not_found },         // . takes no CR
			Search{ R"(one.two)", "one\ntwo", SearchResult::not_found },         // nor LF
			Search{ R"(7$)", line + "\n", SearchResult::not_found },             // $ only at the end
			Search{ R"(answered[^]7)", line, SearchResult::found },              // [^] takes any byte
			Search{ R"((?<=answered )7)", line, SearchResult::found },           // PCRE2's own: lookbehind
			Search{ R"((?i)VTABLE)", line, SearchResult::found }));              // and inline flags

	TEST(BoundedRegex, RefusesWhatIsNoRegexNamingTheReasonAndTheOffset)
	{
		for (const auto& [expression, reason] : { std::pair{ "(", "missing closing parenthesis (at offset 1)" },
				 std::pair{ "ab[", "missing terminating ] for character class (at offset 3)" },
				 std::pair{ "*a", "quantifier does not follow a repeatable item (at offset 0)" } }) {
			try {
				(void)BoundedRegex{ expression };
				ADD_FAILURE() << expression << " was taken";
			} catch (const std::invalid_argument& e) {
				EXPECT_EQ(std::string{ e.what() }, reason);
			}
		}
	}

	// std::regex searched this recursively, a frame of the stack for each byte.
	TEST(BoundedRegex, SearchesAMegabyteWithoutStackForEachByte)
	{
		const std::string  log(1 << 20, 'x');
		const BoundedRegex regex{ R"([\s\S]*END)" };
		EXPECT_EQ(regex.search(log + "END", far_ahead), SearchResult::found);
		EXPECT_EQ(regex.search(log, far_ahead), SearchResult::not_found);
	}

	// Nested repeats backtrack exponentially in the length of the line.
	const BoundedRegex backtracking{ R"(^(.*.*.*.*)*[XY]$)" };

	TEST(BoundedRegex, EndsASearchThatBacktracksPastItsLimits)
	{
		EXPECT_EQ(backtracking.search(line, far_ahead), SearchResult::too_complex);
	}

	TEST(BoundedRegex, EndsASearchAtTheDeadline)
	{
		EXPECT_EQ(backtracking.search(line, std::chrono::steady_clock::now()), SearchResult::out_of_time);
	}
}
