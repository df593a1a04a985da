#include "LoadTiming.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace standin
{
	namespace
	{
		constexpr std::string_view library_key = "library_time";
		constexpr std::string_view entry_key = "entry_time";
		constexpr char             separator = ' ';
		constexpr double           microseconds_per_ms = 1000.0;

		std::optional<microseconds> parse_microseconds(std::string_view a_text)
		{
			std::int64_t count = 0;
			const auto [end, error] = std::from_chars(a_text.data(), a_text.data() + a_text.size(), count);
			if (error != std::errc{} || end != a_text.data() + a_text.size() || count < 0) {
				return std::nullopt;
			}
			return microseconds{ count };
		}

		// "<entry>" or "<entry> <init>", as report_entry_time writes it.
		std::optional<EntryTime> parse_entry_time(std::string_view a_reported)
		{
			const auto space = a_reported.find(separator);
			const auto entry = parse_microseconds(a_reported.substr(0, space));
			if (!entry) {
				return std::nullopt;
			}
			if (space == std::string_view::npos) {
				return EntryTime{ *entry, std::nullopt };
			}
			const auto init = parse_microseconds(a_reported.substr(space + 1));
			return init ? std::optional{ EntryTime{ *entry, *init } } : std::nullopt;
		}
	}

	void EntryClock::start() noexcept
	{
		_last_query.reset();
		_running = true;
		_start = clock::now();
	}

	void EntryClock::interface_queried() noexcept
	{
		if (_running) {
			_last_query = clock::now();
		}
	}

	EntryTime EntryClock::stop() noexcept
	{
		const auto returned = clock::now();
		_running = false;
		const auto since_start = [&](clock::time_point a_moment) { return std::chrono::duration_cast<microseconds>(a_moment - _start); };
		return { since_start(returned), _last_query ? std::optional{ since_start(*_last_query) } : std::nullopt };
	}

	void report_library_time(microseconds a_time)
	{
		report(library_key, std::to_string(a_time.count()));
	}

	void report_entry_time(const EntryTime& a_time)
	{
		auto value = std::to_string(a_time.entry.count());
		if (a_time.init) {
			value += separator + std::to_string(a_time.init->count());
		}
		report(entry_key, value);
	}

	std::string milliseconds_text(microseconds a_time)
	{
		const auto ms = static_cast<double>(a_time.count()) / microseconds_per_ms;
		char       text[32];
		std::snprintf(text, sizeof(text), ms < 1.0 ? "%.2f ms" : "%.1f ms", ms);
		return text;
	}

	std::string library_time_line(std::string_view a_reported)
	{
		const auto time = parse_microseconds(a_reported);
		return "LoadLibrary: " + (time ? milliseconds_text(*time) : std::string{ a_reported });
	}

	std::string entry_time_line(std::string_view a_reported)
	{
		const auto time = parse_entry_time(a_reported);
		if (!time) {
			return "load entry: " + std::string{ a_reported };
		}
		const auto entry = "load entry: " + milliseconds_text(time->entry);
		return time->init ? entry + ", of which SFSE::Init " + milliseconds_text(*time->init) : entry + ", SFSE::Init not seen (no interface query came)";
	}

	std::optional<microseconds> entry_time_in(const Reports& a_reports)
	{
		const auto found = std::ranges::find(a_reports, entry_key, [](const auto& a_report) { return std::string_view{ a_report.first }; });
		if (found == a_reports.end()) {
			return std::nullopt;
		}
		const auto time = parse_entry_time(found->second);
		return time ? std::optional{ time->entry } : std::nullopt;
	}
}
