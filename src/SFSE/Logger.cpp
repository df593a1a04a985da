#include "SFSE/Logger.h"

#include <windows.h>

#include <shlobj.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/msvc_sink.h>
#include <spdlog/spdlog.h>

#include <memory>

#include "SFSE/API.h"
#include "support/Text.h"

namespace SFSE::log
{
	namespace
	{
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

		constexpr const wchar_t* logs_below_documents = L"My Games\\Starfield\\SFSE\\Logs";
		constexpr const char*    logger_name = "global";
		constexpr const char*    line_pattern = "[%T.%e] [%=5t] [%L] %v";
		constexpr auto           logger_level = spdlog::level::info;

		struct CoTaskMemDeleter
		{
			void operator()(wchar_t* a_text) const noexcept { ::CoTaskMemFree(a_text); }
		};

#if SPDLOG_VERSION >= 11100
		std::shared_ptr<spdlog::sinks::sink> make_debugger_sink()
		{
			return std::make_shared<spdlog::sinks::msvc_sink_mt>(true);
		}
#else
		// This spdlog's debugger sink writes whether or not a debugger listens; newer ones
		// have the check built in.
		class DebuggerSink final : public spdlog::sinks::msvc_sink_mt
		{
		protected:
			void sink_it_(const spdlog::details::log_msg& a_msg) override
			{
				if (::IsDebuggerPresent()) {
					spdlog::sinks::msvc_sink_mt::sink_it_(a_msg);
				}
			}
		};

		std::shared_ptr<spdlog::sinks::sink> make_debugger_sink()
		{
			return std::make_shared<DebuggerSink>();
		}
#endif

		std::shared_ptr<spdlog::logger> make_logger(const std::filesystem::path& a_file)
		{
			auto file_sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(a_file.native(), true);
			auto logger = std::make_shared<spdlog::logger>(logger_name, spdlog::sinks_init_list{ file_sink, make_debugger_sink() });
			logger->set_level(logger_level);
			logger->flush_on(logger_level);
			return logger;
		}
	}

	std::optional<std::filesystem::path> log_directory()
	{
		wchar_t*                                         raw = nullptr;
		const auto                                       result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw);
		const std::unique_ptr<wchar_t, CoTaskMemDeleter> documents{ raw };
		if (result != S_OK || !documents) {
			emit(level::error, "failed to get known folder path");
			return std::nullopt;
		}
		return std::filesystem::path{ documents.get() } / logs_below_documents;
	}

	void setup()
	{
		const auto directory = log_directory();
		if (!directory) {
			return;
		}
		const auto name = support::decode_utf8(fmt::format("{}.log", plugin_name()));
		try {
			const auto file = *directory / name.value();
			spdlog::set_default_logger(make_logger(file));
			spdlog::set_pattern(line_pattern);
		} catch (const std::exception& e) {
			// The plug-in works without its log: say why there is none, where it can be seen.
			emit(level::error, "failed to open the log file: {}", e.what());
		}
	}

	namespace detail
	{
		bool passes(level a_level) noexcept
		{
			const auto logger = spdlog::default_logger();
			return logger && logger->should_log(to_spdlog(a_level));
		}

		void write(level a_level, std::string_view a_text, const support::SourceLocation& a_where) noexcept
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
}
