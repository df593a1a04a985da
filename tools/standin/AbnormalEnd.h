#pragma once

// A program that ends abnormally, by an exception nothing catches or a fault of its own (a
// stack overflow among them), prints one line that names it on standard output, and ends
// with abnormal_end_exit_code: a runner that looks for its verdict finds none and fails.

namespace standin
{
	inline constexpr unsigned abnormal_end_exit_code = 3;

	// At the start of main: standard output unbuffered, so that nothing printed is lost at
	// such an end, and a thread of its own that reports a fault on its own stack.
	void report_abnormal_ends(const char* a_program);
}
