#pragma once

#include <string_view>

#include "SourceLocation.h"

namespace support::log
{
	// The levels of a log record, in the logging library's order.
	enum class level
	{
		trace,
		debug,
		info,
		warning,
		error,
		critical,
		off
	};

	// Whether the logging library's current default logger lets records of this level through.
	[[nodiscard]] bool passes(level a_level) noexcept;

	// Hands one record, text taken literally, to the current default logger: the plug-in's
	// log once it is set up, standard output before that. Never throws.
	void write(level a_level, std::string_view a_text, const SourceLocation& a_where) noexcept;
}
