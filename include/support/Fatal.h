#pragma once

#include <fmt/format.h>

#include <exception>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "Error.h"
#include "LocatedFormat.h"
#include "SourceLocation.h"

namespace support
{
	// The one way the plug-in gives up: a critical log record, a message box in front
	// of the player, then the end of the process with exit code 1. Never returns. Only a
	// boundary calls it; below the boundaries the framework throws support::Error.
	[[noreturn]] void fail_and_terminate(std::string_view a_message, SourceLocation a_where = std::source_location::current());

	template <class... Args>
	[[noreturn]] void fail_and_terminate(located_format<Args...> a_format, Args&&... a_args)
	{
		fail_and_terminate(std::string_view{ fmt::format(a_format.format, std::forward<Args>(a_args)...) }, a_format.where);
	}

	// The boundary: runs a_body and turns whatever it throws into the fatal report. A
	// support::Error is reported with its own text and the place that found the fault,
	// anything else with its text at a_where. For every place where the host or the game
	// calls into a plug-in: nothing may unwind into their code. SFSE::Init and the
	// dispatch of host messages to listeners run in one already.
	template <class Body>
	decltype(auto) fail_on_exception(Body&& a_body, SourceLocation a_where = std::source_location::current())
	{
		try {
			return std::forward<Body>(a_body)();
		} catch (const Error& e) {
			fail_and_terminate(e.what(), e.where());
		} catch (const std::exception& e) {
			fail_and_terminate(e.what(), a_where);
		} catch (...) {
			fail_and_terminate("An unknown error reached the plug-in's boundary", a_where);
		}
	}

	// The message box's text: "{trimmed source path}({line}): {message}".
	std::wstring format_failure_text(std::string_view a_message, SourceLocation a_where);
}
