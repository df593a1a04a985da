#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// An author's expectation as a regex whose search is bounded in work, memory and time, so
// that no expression can hold the stand-in past its time limit or overflow its stack:
// PCRE2's interpreter, which keeps its backtracking on a bounded heap, with its match,
// depth and heap limits set, and the run's deadline checked as it matches. The syntax is
// ECMAScript's as std::regex took it (`.` matches neither CR nor LF, `$` only at the end,
// `\uhhhh`), plus what PCRE2 adds (lookbehind, named groups, inline flags).

struct pcre2_real_code_8;

namespace standin
{
	enum class SearchResult
	{
		found,
		not_found,
		too_complex,  // a limit of PCRE2's was reached: the expression backtracks too much
		out_of_time,  // the deadline passed while matching
	};

	class BoundedRegex
	{
	public:
		// Throws std::invalid_argument with PCRE2's reason and offset for an expression it
		// does not take.
		explicit BoundedRegex(std::string_view a_expression);

		[[nodiscard]] SearchResult search(std::string_view a_subject, std::chrono::steady_clock::time_point a_deadline) const;

	private:
		struct CodeFree
		{
			void operator()(pcre2_real_code_8* a_code) const noexcept;
		};

		std::unique_ptr<pcre2_real_code_8, CodeFree> _code;
	};
}
