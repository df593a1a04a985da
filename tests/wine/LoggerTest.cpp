/*
 * Sends records through emit and looks at what arrives: in this process through a LogCapture, and
 * in a child that never sets up a log through its standard output. A formatter that counts its own
 * calls shows whether formatting took place at all.
 */
#include <gtest/gtest.h>

#include "Child.h"
#include "LogCapture.h"
#include "SFSE/Logger.h"

namespace
{
	using SFSE::log::level;

	TEST(Emit, FormatsWithBracesAndCarriesTheCallersLocation)
	{
		test::LogCapture capture;
		// Names the line of the first emit, so nothing may come between the two.
		const auto       line = __LINE__ + 1;
		SFSE::log::emit(level::warning, "value {:08X} of {}", 5, "five");
		SFSE::log::emit(level::error, "no replacement fields");

		const auto records = capture.records();
		ASSERT_EQ(records.size(), 2u);
		EXPECT_EQ(records[0].level, level::warning);
		EXPECT_EQ(records[0].text, "value 00000005 of five");
		EXPECT_EQ(records[0].line, line);
		EXPECT_NE(records[0].file_name.find("LoggerTest.cpp"), std::string::npos);
		EXPECT_EQ(records[1].text, "no replacement fields");
	}

	struct Counted
	{
		// A pointer, so that the count reaches the test's own variable even through a const or
		// copied argument.
		int* formatted;
	};
}

template <>
struct fmt::formatter<Counted> : fmt::formatter<int>
{
	template <class Context>
	auto format(const Counted& a_value, Context& a_context) const
	{
		// Counts the call and prints the new count.
		return fmt::formatter<int>::format(++*a_value.formatted, a_context);
	}
};

namespace
{
	TEST(Emit, DropsRecordsBelowTheLoggersLevelBeforeFormatting)
	{
		test::LogCapture capture{ level::info };
		int              formatted = 0;
		SFSE::log::emit(level::debug, "{}", Counted{ &formatted });
		EXPECT_EQ(formatted, 0);
		EXPECT_TRUE(capture.records().empty());

		SFSE::log::emit(level::info, "{}", Counted{ &formatted });
		EXPECT_EQ(formatted, 1);
		EXPECT_EQ(capture.records().size(), 1u);
	}

	MQ_CHILD_SCENARIO(emit_before_setup)
	{
		SFSE::log::emit(level::info, "hello {}", "stdout");
	}

	TEST(Emit, GoesToStandardOutputBeforeTheLogIsSetUp)
	{
		const auto result = test::run_child("emit_before_setup");
		EXPECT_EQ(result.exit_code, 0u);
		EXPECT_NE(result.output.find("hello stdout"), std::string::npos) << result.output;
	}
}
