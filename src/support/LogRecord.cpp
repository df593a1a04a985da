/*
 * Passes log records to whichever spdlog default logger is installed at the time of the call, and
 * drops them when there is none. passes answers beforehand whether a level would be logged; write
 * leaves the filtering to the logger, so it can be called without asking first.
 */
#include "support/LogRecord.h"

#include <spdlog/spdlog.h>

namespace support::log
{
	namespace
	{
		// to_spdlog is a bare cast, so the build must stop if the two numberings ever differ.
		static_assert(static_cast<int>(level::trace) == spdlog::level::trace);
		static_assert(static_cast<int>(level::debug) == spdlog::level::debug);
		static_assert(static_cast<int>(level::info) == spdlog::level::info);
		static_assert(static_cast<int>(level::warning) == spdlog::level::warn);
		static_assert(static_cast<int>(level::error) == spdlog::level::err);
		static_assert(static_cast<int>(level::critical) == spdlog::level::critical);
		static_assert(static_cast<int>(level::off) == spdlog::level::off);

		spdlog::level::level_enum to_spdlog(level a_level) noexcept
		{
			return static_cast<spdlog::level::level_enum>(a_level);
		}
	}

	bool passes(level a_level) noexcept
	{
		const auto logger = spdlog::default_logger();
		return logger && logger->should_log(to_spdlog(a_level));
	}

	void write(level a_level, std::string_view a_text, const SourceLocation& a_where) noexcept
	{
		try {
			const auto logger = spdlog::default_logger();
			if (!logger) {
				return;
			}
			const spdlog::source_loc where{ a_where.file_name, static_cast<int>(a_where.line), a_where.function };
			logger->log(where, to_spdlog(a_level), spdlog::string_view_t{ a_text.data(), a_text.size() });
		} catch (...) {
			// Logging never takes the plug-in, or the game, down with it.
		}
	}
}
