#pragma once

#include <fmt/format.h>

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "support/LocatedFormat.h"
#include "support/SourceLocation.h"

namespace support
{
	// The one way the plug-in gives up: a critical log record, a message box in front
	// of the player, then the end of the process with exit code 1. Never returns.
	[[noreturn]] void fail_and_terminate(std::string_view message, SourceLocation where = std::source_location::current());

	template <class... Args>
	[[noreturn]] void fail_and_terminate(located_format<Args...> format, Args&&... args)
	{
		fail_and_terminate(std::string_view{ fmt::format(format.format, std::forward<Args>(args)...) }, format.where);
	}

	// The message box's text: "{trimmed source path}({line}): {message}".
	std::wstring format_failure_text(std::string_view message, SourceLocation where);

	// The message box's caption: the file name of the module this code is linked into.
	std::wstring plugin_module_file_name();
}
