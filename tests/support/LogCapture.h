#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SFSE/Logger.h"

namespace test
{
	struct CapturedRecord
	{
		SFSE::log::level level;
		std::string      text;
		std::string      file_name;
		int              line;
	};

	// Makes a capturing logger the logging library's default for the lifetime of the
	// object, at the given level, and puts the previous default back afterwards.
	class LogCapture
	{
	public:
		explicit LogCapture(SFSE::log::level a_level = SFSE::log::level::trace);
		~LogCapture();

		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;

		[[nodiscard]] std::vector<CapturedRecord> records() const;

	private:
		struct State;
		std::unique_ptr<State> _state;
	};
}
