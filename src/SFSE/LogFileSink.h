#pragma once

#include <spdlog/sinks/sink.h>

#include <filesystem>
#include <memory>

namespace SFSE::log
{
	// A mutex-guarded sink that writes each line straight to a_file, emptied or created
	// (with its folders, when they are missing) by a single open. Every line reaches the
	// system before the write returns, so the file is complete whenever the process ends.
	// Throws spdlog::spdlog_ex when the file cannot be opened.
	[[nodiscard]] std::shared_ptr<spdlog::sinks::sink> make_log_file_sink(const std::filesystem::path& a_file);
}
