#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "../support/LocatedFormat.h"
#include "../support/LogRecord.h"

namespace SFSE::log
{
	using support::log::level;

	// The script extender's log folder in the user's Documents folder; no value (and an
	// error record) when the platform cannot say where Documents is.
	[[nodiscard]] std::optional<std::filesystem::path> log_directory();

	// Opens "{a_plugin_name}.log" there and makes it the default logger's file: level and
	// flush level info, lines "[%T.%e] [%=5t] [%L] %v". The first module of the process to
	// open the file empties it; another module that logs to the same file meanwhile (a
	// second copy of the plug-in, or a plug-in of the same name) adds its lines to it, and
	// no line of either is lost or cut. Also writes to the debugger's output while a
	// debugger is attached. When the log cannot be opened or written, the plug-in goes on
	// without it and says why, once, on standard error and the debugger output.
	// SFSE::Init calls it with the name of the plug-in's record.
	void setup(std::string_view a_plugin_name);

	// Writes one record through the logging library's current default logger: the
	// plug-in's log once it is set up, standard output before that. Records below the
	// logger's level are dropped before anything is formatted.
	template <class... Args>
	void emit(level a_level, support::located_format<Args...> a_format, Args&&... a_args)
	{
		if (!support::log::passes(a_level)) {
			return;
		}
		support::log::write(a_level, fmt::format(a_format.format, std::forward<Args>(a_args)...), a_format.where);
	}

	// emit at the common levels.
	template <class... Args>
	void debug(support::located_format<Args...> a_format, Args&&... a_args)
	{
		emit(level::debug, a_format, std::forward<Args>(a_args)...);
	}

	template <class... Args>
	void info(support::located_format<Args...> a_format, Args&&... a_args)
	{
		emit(level::info, a_format, std::forward<Args>(a_args)...);
	}

	template <class... Args>
	void warn(support::located_format<Args...> a_format, Args&&... a_args)
	{
		emit(level::warning, a_format, std::forward<Args>(a_args)...);
	}

	template <class... Args>
	void error(support::located_format<Args...> a_format, Args&&... a_args)
	{
		emit(level::error, a_format, std::forward<Args>(a_args)...);
	}
}
