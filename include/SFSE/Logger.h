#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "support/LocatedFormat.h"
#include "support/SourceLocation.h"

namespace SFSE::log
{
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

	namespace detail
	{
		// Whether the current default logger lets records of this level through.
		[[nodiscard]] bool passes(level a_level) noexcept;

		// Hands one record, text taken literally, to the current default logger.
		void write(level a_level, std::string_view a_text, const support::SourceLocation& a_where) noexcept;
	}

	// The script extender's log folder in the user's Documents folder; no value (and an
	// error record) when the platform cannot say where Documents is.
	[[nodiscard]] std::optional<std::filesystem::path> log_directory();

	// Opens "{plugin name}.log" there, emptied, and makes it the default logger's file:
	// level and flush level info, lines "[%T.%e] [%=5t] [%L] %v". Also writes to the
	// debugger's output while a debugger is attached. Does nothing without a folder.
	void setup();

	// Writes one record through the logging library's current default logger: the
	// plug-in's log once it is set up, standard output before that. Records below the
	// logger's level are dropped before anything is formatted.
	template <class... Args>
	void emit(level a_level, support::located_format<Args...> a_format, Args&&... a_args)
	{
		if (!detail::passes(a_level)) {
			return;
		}
		detail::write(a_level, fmt::format(a_format.format, std::forward<Args>(a_args)...), a_format.where);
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
