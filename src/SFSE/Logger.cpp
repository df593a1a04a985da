/*
 * Installs a plug-in's logger as spdlog's default. setup takes the folder from log_directory,
 * opens the log file in it, and joins that file sink with a debugger sink in one logger. A missing
 * folder or an unopened file is reported and ends setup early, with the previous default logger
 * still in place. Whatever log_directory emits therefore goes to that earlier logger, not to the
 * plug-in's file.
 */
#include "SFSE/Logger.h"

#include <windows.h>

#include <shlobj.h>
#include <spdlog/sinks/msvc_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <utility>

#include "SFSE/LogFailureReport.h"
#include "SFSE/LogFileSink.h"
#include "support/Text.h"

namespace SFSE::log
{
	namespace
	{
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
			// The argument asks spdlog to write only while a debugger is attached.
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

		std::shared_ptr<spdlog::logger> make_logger(std::shared_ptr<spdlog::sinks::sink> a_file_sink)
		{
			auto logger = std::make_shared<spdlog::logger>(logger_name, spdlog::sinks_init_list{ std::move(a_file_sink), make_debugger_sink() });
			logger->set_level(logger_level);
			// The flush level equals the logging level, so each record that passes the filter is
			// flushed at once.
			logger->flush_on(logger_level);
			return logger;
		}
	}

	std::optional<std::filesystem::path> log_directory()
	{
		wchar_t*                                         raw = nullptr;
		const auto                                       result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw);
		// The platform wants the buffer freed whether or not the call succeeded, so it is owned
		// before the result is looked at.
		const std::unique_ptr<wchar_t, CoTaskMemDeleter> documents{ raw };
		if (result != S_OK || !documents) {
			emit(level::error, "failed to get known folder path");
			return std::nullopt;
		}
		return std::filesystem::path{ documents.get() } / logs_below_documents;
	}

	void setup(std::string_view a_plugin_name)
	{
		const auto directory = log_directory();
		if (!directory) {
			report_no_log_folder(a_plugin_name);
			return;
		}
		const auto file = *directory / support::decode_utf8(fmt::format("{}.log", a_plugin_name)).value_or(std::wstring{});
		auto       opened = open_log_file_sink(file, a_plugin_name);
		if (!opened.sink) {
			// The plug-in works without its log: say why there is none, where it can be seen.
			report_unopened_log(a_plugin_name, file, opened.cause);
			return;
		}
		spdlog::set_default_logger(make_logger(std::move(opened.sink)));
		// spdlog applies a pattern to the loggers registered at that moment, so the new default
		// has to be installed first.
		spdlog::set_pattern(line_pattern);
	}
}
