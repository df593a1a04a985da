// Forced into every translation unit of the fuzz build only. clang 14 lacks the
// builtin that the standard library's <source_location> needs, so that header
// declares nothing there; this supplies the same interface from clang's older builtins
// (constexpr, not consteval: clang 14 rejects consteval calls in default arguments).
#pragma once

#include <version>

#if __cplusplus >= 202002L && !defined(__cpp_lib_source_location)
#	include <cstdint>

namespace std
{
	struct source_location
	{
		static constexpr source_location current(const char* a_file = __builtin_FILE(), const char* a_function = __builtin_FUNCTION(),
			std::uint_least32_t a_line = __builtin_LINE(), std::uint_least32_t a_column = __builtin_COLUMN()) noexcept
		{
			source_location where;
			where._file = a_file;
			where._function = a_function;
			where._line = a_line;
			where._column = a_column;
			return where;
		}

		constexpr source_location() noexcept = default;

		constexpr std::uint_least32_t line() const noexcept { return _line; }
		constexpr std::uint_least32_t column() const noexcept { return _column; }
		constexpr const char*         file_name() const noexcept { return _file; }
		constexpr const char*         function_name() const noexcept { return _function; }

	private:
		const char*         _file{ "" };
		const char*         _function{ "" };
		std::uint_least32_t _line{ 0 };
		std::uint_least32_t _column{ 0 };
	};
}
#endif
