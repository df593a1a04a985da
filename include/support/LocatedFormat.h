#pragma once

#include <fmt/core.h>

#include <source_location>
#include <type_traits>

#include "SourceLocation.h"

namespace support
{
	// A compile-time checked format string that also records where it was written.
	// Functions that take a format and arguments cannot put a defaulted location
	// after the argument pack, so the location travels with the format instead.
	template <class... Args>
	struct LocatedFormat
	{
		template <class String>
		consteval LocatedFormat(const String& a_format, SourceLocation a_where = std::source_location::current()) :
			format(a_format), where(a_where)
		{}

		fmt::format_string<Args...> format;
		SourceLocation              where;
	};

	// The arguments of a call decide the format's type, not the other way round.
	template <class... Args>
	using located_format = LocatedFormat<std::type_identity_t<Args>...>;
}
