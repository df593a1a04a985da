#pragma once

#include <fmt/format.h>

#include <source_location>
#include <stdexcept>
#include <string>
#include <utility>

#include "LocatedFormat.h"
#include "SourceLocation.h"

namespace support
{
	// A refusal of the framework: the text is the whole report, where() the place in the
	// framework that found the fault. The framework throws it and never ends the game
	// itself: only a boundary (see Fatal.h) turns it into the fatal report, with this text
	// and this place. A plug-in may catch it and go on without what was refused.
	class Error : public std::runtime_error
	{
	public:
		explicit Error(const std::string& a_message, SourceLocation a_where = std::source_location::current()) :
			std::runtime_error(a_message),
			_where(a_where)
		{}

		[[nodiscard]] const SourceLocation& where() const noexcept { return _where; }

	private:
		SourceLocation _where;
	};

	// Throws a Refusal (an Error or a type derived from it) with the formatted text, located
	// where the format was written.
	template <class Refusal = Error, class... Args>
	[[noreturn]] void raise(located_format<Args...> a_format, Args&&... a_args)
	{
		throw Refusal(fmt::format(a_format.format, std::forward<Args>(a_args)...), a_format.where);
	}
}
