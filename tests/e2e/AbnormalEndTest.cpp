#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "AbnormalEnd.h"
#include "Scenario.h"

// What mq_standin does when it ends abnormally itself, in a child that sets up the same
// report and then ends so: the line that names the cause, and the exit code that says so.

namespace
{
	constexpr char program[] = "the-program";

	// Each call keeps a page of its own on the stack until the stack runs out.
	std::size_t overflow(std::size_t a_depth)
	{
		volatile char frame[4096];
		frame[0] = static_cast<char>(a_depth);
		return a_depth == 0 ? 0 : overflow(a_depth + 1) + static_cast<std::size_t>(frame[0]);
	}

	MQ_CHILD_SCENARIO(stack_overflow_of_the_program)
	{
		standin::report_abnormal_ends(program);
		report("overflowed", std::to_string(overflow(1)));
	}

	// An exception that leaves a thread's function ends the program.
	MQ_CHILD_SCENARIO(exception_nothing_catches)
	{
		standin::report_abnormal_ends(program);
		std::thread{ [] { throw std::runtime_error("the reason it gave"); } }.join();
	}

	struct AbnormalEnd
	{
		const char* scenario;
		std::string line;
	};

	void PrintTo(const AbnormalEnd& a_case, std::ostream* a_out)
	{
		*a_out << a_case.scenario;
	}

	class ProgramsAbnormalEnd : public ::testing::TestWithParam<AbnormalEnd>
	{};

	TEST_P(ProgramsAbnormalEnd, IsALineThatNamesItAndItsOwnExitCode)
	{
		const auto run = run_scenario(GetParam().scenario, fresh_scenario_folder());
		EXPECT_EQ(run.child.exit_code, standin::abnormal_end_exit_code) << run.child.output;
		EXPECT_NE(run.child.output.find(std::string{ program } + ": ended abnormally: " + GetParam().line), std::string::npos) << run.child.output;
	}

	INSTANTIATE_TEST_SUITE_P(E2E, ProgramsAbnormalEnd,
		::testing::Values(AbnormalEnd{ "stack_overflow_of_the_program", "a stack overflow (exception 0xC00000FD at 0x" },
			AbnormalEnd{ "exception_nothing_catches", "an exception that nothing caught: the reason it gave" }));
}
