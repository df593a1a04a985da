/*
 * Launches the program's own executable as a child process and turns its output into text or a
 * number, exiting on failure.
 */
#include "RunSelf.h"

#include <cstdio>
#include <cstdlib>

#include "Process.h"

namespace bench
{
	namespace
	{
		[[noreturn]] void give_up(const char* a_what, const std::vector<std::wstring>& a_arguments, const std::string& a_output = {})
		{
			std::fprintf(stderr, "benchmark child \"%ls\": %s\n%s", a_arguments.empty() ? L"" : a_arguments.front().c_str(), a_what, a_output.c_str());
			std::exit(EXIT_FAILURE);
		}
	}

	std::string run_self(const std::vector<std::wstring>& a_arguments)
	{
		auto result = standin::run_process(standin::own_program(), a_arguments);
		if (result.exit_code != 0) {
			give_up("failed", a_arguments, result.output);
		}
		// A member of a local is not moved implicitly on return, so without the move the text
		// would be copied.
		return std::move(result.output);
	}

	double run_self_for_number(const std::vector<std::wstring>& a_arguments)
	{
		const auto text = run_self(a_arguments);
		char*      end = nullptr;
		const auto value = std::strtod(text.c_str(), &end);
		// strtod leaves end at the start when it converts nothing, which tells a missing number
		// from a printed 0.
		if (end == text.c_str()) {
			give_up("printed no number", a_arguments, text);
		}
		return value;
	}
}
