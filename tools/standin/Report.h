#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the stand-in game, running in its own process, tells whoever started it what it saw:
// one line "@key=value" on standard output per observation, in the order they happened.

void report(std::string_view a_key, std::string_view a_value);

// Where reports go: standard output, unless a scenario takes them itself.
using ReportSink = void (*)(std::string_view a_key, std::string_view a_value);
void set_report_sink(ReportSink a_sink);

using Reports = std::vector<std::pair<std::string, std::string>>;

// The reports in a program's output, in order; the lines that are none are left out.
[[nodiscard]] Reports parse_reports(const std::string& a_output);

[[nodiscard]] std::string hex_bytes(std::span<const std::uint8_t> a_bytes);
[[nodiscard]] std::string hex_bytes(std::span<const std::byte> a_bytes);
[[nodiscard]] std::string hex_address(std::uintptr_t a_address);

// Where a plug-in's log lies, "<Documents>\My Games\Starfield\SFSE\Logs", as the process
// sees Documents.
[[nodiscard]] std::filesystem::path plugin_log_folder();
[[nodiscard]] std::string           read_file(const std::filesystem::path& a_path);
