#include "LogCapture.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace test
{
	namespace
	{
		class CaptureSink final : public spdlog::sinks::base_sink<std::mutex>
		{
		public:
			std::vector<CapturedRecord> records()
			{
				std::lock_guard lock{ mutex_ };
				return _records;
			}

		protected:
			void sink_it_(const spdlog::details::log_msg& a_msg) override
			{
				_records.push_back({ static_cast<SFSE::log::level>(a_msg.level),
					std::string{ a_msg.payload.data(), a_msg.payload.size() },
					a_msg.source.filename ? a_msg.source.filename : "",
					a_msg.source.line });
			}

			void flush_() override {}

		private:
			std::vector<CapturedRecord> _records;
		};
	}

	struct LogCapture::State
	{
		std::shared_ptr<spdlog::logger> previous;
		std::shared_ptr<CaptureSink>    sink;
	};

	LogCapture::LogCapture(SFSE::log::level a_level) :
		_state(std::make_unique<State>())
	{
		_state->previous = spdlog::default_logger();
		_state->sink = std::make_shared<CaptureSink>();
		auto logger = std::make_shared<spdlog::logger>("capture", _state->sink);
		logger->set_level(static_cast<spdlog::level::level_enum>(a_level));
		spdlog::set_default_logger(std::move(logger));
	}

	LogCapture::~LogCapture()
	{
		spdlog::set_default_logger(_state->previous);
	}

	std::vector<CapturedRecord> LogCapture::records() const
	{
		return _state->sink->records();
	}
}
