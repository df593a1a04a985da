/*
 * Compiles an expression once with PCRE2, then runs searches of it that give up at fixed limits of
 * work and memory or at the caller's deadline. Each search makes its own match context, match data
 * and deadline, so the compiled code is all that searches of one object share. While PCRE2
 * matches, it calls back into check_deadline, which turns a passed deadline into an error code.
 * The search then translates that code and the limit errors into results, and throws for any other
 * failure.
 */
#include "BoundedRegex.h"

#include <pcre2.h>

#include <cstdint>
#include <stdexcept>

namespace standin
{
	namespace
	{
		using clock = std::chrono::steady_clock;

		// ECMAScript's meanings where PCRE2's own differ.
		constexpr std::uint32_t ecmascript_options = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS;

		// Steps of backtracking, nested backtracking and the heap it keeps (in KiB) for one
		// search: far past what a sound expression takes on a log, reached within seconds.
		constexpr std::uint32_t match_limit = 10'000'000;
		constexpr std::uint32_t depth_limit = 100'000;
		constexpr std::uint32_t heap_limit_kib = 64 * 1024;

		// The clock is read at every so many callouts, which come before each item of the
		// expression.
		constexpr std::uint32_t callouts_per_clock_read = 1024;

		constexpr std::size_t error_text_size = 256;

		// PCRE2 takes no null text, which an empty view may hold.
		PCRE2_SPTR text_of(std::string_view a_text)
		{
			return reinterpret_cast<PCRE2_SPTR>(a_text.empty() ? "" : a_text.data());
		}

		// One search's deadline state, on that search's stack. PCRE2 hands its address back at
		// each callout, so it must outlive the pcre2_match call.
		struct Deadline
		{
			clock::time_point at;
			std::uint32_t     callouts{ 0 };
			bool              passed{ false };
		};

		int check_deadline(pcre2_callout_block*, void* a_deadline)
		{
			auto& deadline = *static_cast<Deadline*>(a_deadline);
			// The count goes up first, so the clock is first read at callout 1024: a search that
			// ends sooner gives its result even if the deadline had already passed.
			if (++deadline.callouts % callouts_per_clock_read != 0 || clock::now() < deadline.at) {
				return 0;
			}
			// The flag tells search that the deadline ended the match. The returned code must be
			// negative: a positive one would only make PCRE2 backtrack and go on.
			deadline.passed = true;
			return PCRE2_ERROR_CALLOUT;
		}

		std::string error_text(int a_code)
		{
			PCRE2_UCHAR text[error_text_size];
			const auto  length = pcre2_get_error_message(a_code, text, sizeof(text));
			return length < 0 ? "error " + std::to_string(a_code) : std::string{ reinterpret_cast<const char*>(text), static_cast<std::size_t>(length) };
		}

		// The free function is a template argument, so the deleter holds no state.
		template <class T, void (*Free)(T*)>
		struct Freed
		{
			void operator()(T* a_object) const noexcept { Free(a_object); }
		};

		using CompileContext = std::unique_ptr<pcre2_compile_context, Freed<pcre2_compile_context, pcre2_compile_context_free>>;
		using MatchContext = std::unique_ptr<pcre2_match_context, Freed<pcre2_match_context, pcre2_match_context_free>>;
		using MatchData = std::unique_ptr<pcre2_match_data, Freed<pcre2_match_data, pcre2_match_data_free>>;
	}

	void BoundedRegex::CodeFree::operator()(pcre2_real_code_8* a_code) const noexcept
	{
		pcre2_code_free(a_code);
	}

	BoundedRegex::BoundedRegex(std::string_view a_expression)
	{
		const CompileContext context{ pcre2_compile_context_create(nullptr) };
		if (!context) {
			throw std::bad_alloc();
		}
		// ECMAScript's `.` matches neither line end.
		pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
		int        error = 0;
		PCRE2_SIZE offset = 0;
		// Without PCRE2_AUTO_CALLOUT only callouts written in the expression itself would reach
		// check_deadline, and the deadline would go unnoticed in the rest.
		_code.reset(pcre2_compile(text_of(a_expression), a_expression.size(), ecmascript_options | PCRE2_AUTO_CALLOUT, &error, &offset, context.get()));
		if (!_code) {
			throw std::invalid_argument(error_text(error) + " (at offset " + std::to_string(offset) + ")");
		}
	}

	SearchResult BoundedRegex::search(std::string_view a_subject, clock::time_point a_deadline) const
	{
		const MatchContext context{ pcre2_match_context_create(nullptr) };
		const MatchData    data{ pcre2_match_data_create_from_pattern(_code.get(), nullptr) };
		if (!context || !data) {
			throw std::bad_alloc();
		}
		Deadline deadline{ .at = a_deadline };
		pcre2_set_match_limit(context.get(), match_limit);
		pcre2_set_depth_limit(context.get(), depth_limit);
		pcre2_set_heap_limit(context.get(), heap_limit_kib);
		pcre2_set_callout(context.get(), check_deadline, &deadline);

		const auto result = pcre2_match(_code.get(), text_of(a_subject), a_subject.size(), 0, 0, data.get(), context.get());
		// Only whether something matched counts; the positions in data are dropped with it.
		if (result >= 0) {
			return SearchResult::found;
		}
		switch (result) {
		case PCRE2_ERROR_NOMATCH:
			return SearchResult::not_found;
		case PCRE2_ERROR_MATCHLIMIT:
		case PCRE2_ERROR_DEPTHLIMIT:
		case PCRE2_ERROR_HEAPLIMIT:
			return SearchResult::too_complex;
		case PCRE2_ERROR_CALLOUT:
			// Without the flag the code did not come from check_deadline, so it is thrown below as
			// a failure.
			if (deadline.passed) {
				return SearchResult::out_of_time;
			}
			break;
		default:
			break;
		}
		throw std::runtime_error("PCRE2 could not search: " + error_text(result));
	}
}
