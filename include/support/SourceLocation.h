#pragma once

#include <cstdint>
#include <source_location>

namespace support
{
	// Where a log record or a fatal report was raised. Converts implicitly from
	// std::source_location, so that `SourceLocation a_where = std::source_location::current()`
	// as a default argument captures the caller's position.
	struct SourceLocation
	{
		constexpr SourceLocation() noexcept = default;

		constexpr SourceLocation(std::uint32_t a_line, std::uint32_t a_column, const char* a_file_name, const char* a_function) noexcept :
			line(a_line), column(a_column), file_name(a_file_name), function(a_function)
		{}

		constexpr SourceLocation(const std::source_location& a_where) noexcept :
			SourceLocation(a_where.line(), a_where.column(), a_where.file_name(), a_where.function_name())
		{}

		std::uint32_t line{ 0 };
		std::uint32_t column{ 0 };
		const char*   file_name{ "" };
		const char*   function{ "" };
	};
}
