#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "Report.h"

// How long a plug-in's start took in the game process, as its host sees it: LoadLibrary
// apart, and the load entry, SFSEPlugin_Load, with the share of it that was SFSE::Init.
// The host cannot see into the plug-in, but it sees SFSE::Init's last steps: Init ends with
// its queries of the host (the plug-in's handle, then the messaging, trampoline, menu and
// task interfaces). Init's share is taken from the entry's start to the return of the last
// interface query made during the entry; an entry that queries nothing did not run Init as
// far as the host can tell. The host's own report of each call is inside both figures.

namespace standin
{
	using clock = std::chrono::steady_clock;
	using std::chrono::microseconds;

	struct EntryTime
	{
		microseconds                entry;
		std::optional<microseconds> init;  // none when no interface query came
	};

	// The load entry's clock: started before the call, told of each interface query, stopped
	// when the entry returns.
	class EntryClock
	{
	public:
		void                    start() noexcept;
		void                    interface_queried() noexcept;
		[[nodiscard]] EntryTime stop() noexcept;

	private:
		clock::time_point                _start{};
		std::optional<clock::time_point> _last_query;
		bool                             _running{ false };
	};

	// The game copy's reports: "library_time" and "entry_time", in microseconds.
	void report_library_time(microseconds a_time);
	void report_entry_time(const EntryTime& a_time);

	// The lines the stand-in prints for them: "LoadLibrary: 0.4 ms", "load entry: 1.8 ms,
	// of which SFSE::Init 1.2 ms".
	[[nodiscard]] std::string library_time_line(std::string_view a_reported);
	[[nodiscard]] std::string entry_time_line(std::string_view a_reported);

	// The load entry's time among the reports; none when the entry did not return.
	[[nodiscard]] std::optional<microseconds> entry_time_in(const Reports& a_reports);

	// "1.8 ms", with a second decimal below a millisecond.
	[[nodiscard]] std::string milliseconds_text(microseconds a_time);
}
