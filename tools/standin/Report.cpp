/*
 * Turns observations into text lines and back, so that one process can tell another what it saw.
 * report hands a key and value to the sink when one is set, else writes them to standard output as
 * a marked line. parse_reports is the reading end: it picks the marked lines out of captured
 * output, so both must agree on the marker and on the first "=" as the separator. The other
 * functions format bytes and addresses as hex and find and read log files.
 */
#include "Report.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace
{
	constexpr char report_marker = '@';

	struct TaskMemory
	{
		void operator()(wchar_t* a_text) const noexcept { ::CoTaskMemFree(a_text); }
	};

	template <class Byte>
	std::string hex_of(std::span<const Byte> a_bytes)
	{
		std::string text;
		for (const auto byte : a_bytes) {
			char digits[4];
			std::snprintf(digits, sizeof(digits), "%02X", static_cast<unsigned>(byte));
			// A space goes before every byte but the first: 0F and A0 give "0F A0".
			text += text.empty() ? "" : " ";
			text += digits;
		}
		return text;
	}

	ReportSink report_sink = nullptr;
}

void set_report_sink(ReportSink a_sink)
{
	report_sink = a_sink;
}

void report(std::string_view a_key, std::string_view a_value)
{
	if (report_sink) {
		report_sink(a_key, a_value);
		return;
	}
	const auto line = std::string{ report_marker } + std::string{ a_key } + "=" + std::string{ a_value } + "\n";
	std::fwrite(line.data(), 1, line.size(), stdout);
	// Flushed at once, so that an abrupt end of the process does not lose this line.
	std::fflush(stdout);
}

Reports parse_reports(const std::string& a_output)
{
	Reports     reports;
	std::size_t pos = 0;
	while (pos < a_output.size()) {
		auto end = a_output.find('\n', pos);
		// A last line without a newline runs to the end of the text.
		end = end == std::string::npos ? a_output.size() : end;
		const std::string_view line{ a_output.data() + pos, end - pos };
		if (line.starts_with(report_marker)) {
			const auto equals = line.find('=');
			if (equals != std::string_view::npos) {
				reports.emplace_back(line.substr(1, equals - 1), line.substr(equals + 1));
			}
		}
		pos = end + 1;
	}
	return reports;
}

std::string hex_bytes(std::span<const std::uint8_t> a_bytes)
{
	return hex_of(a_bytes);
}

std::string hex_bytes(std::span<const std::byte> a_bytes)
{
	return hex_of(a_bytes);
}

std::string hex_address(std::uintptr_t a_address)
{
	char text[24];
	std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(a_address));
	return text;
}

std::filesystem::path plugin_log_folder()
{
	wchar_t*                                   folder = nullptr;
	const auto                                 result = ::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &folder);
	// Owned before the check, so that the throw below frees it too.
	const std::unique_ptr<wchar_t, TaskMemory> owned{ folder };
	if (result != S_OK || !folder) {
		throw std::runtime_error("no Documents folder");
	}
	return std::filesystem::path{ folder } / "My Games" / "Starfield" / "SFSE" / "Logs";
}

std::string read_file(const std::filesystem::path& a_path)
{
	std::ifstream in{ a_path, std::ios::binary };
	return { std::istreambuf_iterator<char>{ in }, std::istreambuf_iterator<char>{} };
}
