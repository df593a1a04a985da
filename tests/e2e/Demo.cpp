/*
 * Plays the same sprint input before and after the plug-in is loaded and prints both results side
 * by side, with the bytes at the call site and the plug-in's log. What the host reports during the
 * load goes through collect_call into two globals, which are printed afterwards. The order
 * matters: the first play has to come before load_plugin and message 0, and the second after both.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Game.h"
#include "Host.h"
#include "PluginImage.h"
#include "Scenario.h"
#include "Script.h"
#include "SFSE/LoadingRules.h"
#include "Steps.h"

// One short game session on the stand-in game, for a person to read: "--child=demo".

namespace
{
	std::vector<std::string> host_calls;
	std::string              host_decision;

	// Calls are appended in order of arrival, while a later decision replaces an earlier one;
	// reports under other keys are dropped. The values are copied into strings, so the views need
	// not outlast the call.
	void collect_call(std::string_view a_key, std::string_view a_value)
	{
		if (a_key == "call") {
			host_calls.emplace_back(a_value);
		} else if (a_key == "host_decision") {
			host_decision = a_value;
		}
	}

	void show_decision()
	{
		const auto record = host::read_version_data(host::beside_program(host::plugin_file)).record;
		const auto era = SFSE::host_era_for(host::game_version());
		// The text below reads through both the record and the era, so if either is missing the
		// function has to return here.
		if (!record || !era) {
			std::printf("The host found no record or serves no such build: %s\n", host_decision.c_str());
			return;
		}
		std::printf(
			"The host, its release for game builds %s, read the plug-in's record without running\n"
			"any of its code: address_independence 0x%X, structure_independence 0x%X.\n",
			std::string{ era->games }.c_str(), record->address_independence, record->structure_independence);
		if (host_decision == host::loads_decision) {
			std::printf("It accepted the record for game build %s.\n", host::game_version().to_text().c_str());
		} else {
			std::printf("It passed the plug-in over: \"%s\".\n", host_decision.c_str());
		}
	}

	// The game script's sprint frames.
	std::vector<standin::SprintOutcome> play(game::PlayerObject& a_player)
	{
		std::vector<standin::SprintOutcome> outcomes;
		standin::play_sprint(a_player, [&](const standin::SprintFrame&, const standin::SprintOutcome& a_outcome) { outcomes.push_back(a_outcome); });
		return outcomes;
	}

	// Gives the offset from the module's load address, so the text stays the same wherever the DLL
	// lands: base 0x180000000 and address 0x180001A20 give +0x1A20.
	std::string in_plugin(const host::Host& a_host, std::uintptr_t a_address)
	{
		char text[64];
		std::snprintf(text, sizeof(text), "Moravelquintarde.dll+0x%llX", static_cast<unsigned long long>(a_address - reinterpret_cast<std::uintptr_t>(a_host.plugin())));
		return text;
	}

	void show_site(const char* a_when, const host::Host& a_host)
	{
		const auto site = game::call_site();
		const auto target = game::call_target(site);
		std::printf("  call site %s: %s  -> ", a_when, hex_bytes(game::call_site_bytes()).c_str());
		if (target == reinterpret_cast<std::uintptr_t>(&game_sprint_check)) {
			std::printf("the game's own check\n");
			return;
		}
		std::uint64_t jump = 0;
		// The stub holds its 8-byte destination among its own bytes; memcpy reads it whatever its
		// alignment.
		std::memcpy(&jump, reinterpret_cast<const void*>(target + stub_target_offset), sizeof(jump));
		// The padding puts the stub's bytes under those of the call site: "before" has 6 letters,
		// so 2 + 18 columns match the 20 of "  call site before: ".
		std::printf("a stub at %s\n  %*s%s  -> %s\n", hex_address(target).c_str(), static_cast<int>(std::strlen(a_when)) + 12, "",
			hex_bytes(std::span{ reinterpret_cast<const std::uint8_t*>(target), stub_length }).c_str(), in_plugin(a_host, jump).c_str());
	}

	void show_log()
	{
		std::printf("\nThe plug-in's log, %s:\n", plugin_log_path().string().c_str());
		const auto  log = read_file(plugin_log_path());
		std::size_t pos = 0;
		// A line is printed once its line feed is found, so trailing text without one is left out.
		for (auto end = log.find('\n'); end != std::string::npos; end = log.find('\n', pos)) {
			const auto line = log.substr(pos, end - pos);
			std::printf("  %s\n", line.ends_with('\r') ? line.substr(0, line.size() - 1).c_str() : line.c_str());
			pos = end + 1;
		}
	}

	MQ_CHILD_SCENARIO(demo)
	{
		std::printf("A short session on the stand-in game %s (Steam build), in %s\n\n", host::game_version().to_text().c_str(), std::filesystem::current_path().string().c_str());
		// The sink has to be in place before the load, or the host's calls and decision would not
		// be collected.
		set_report_sink(&collect_call);
		host::write_library(host::Platform::steam, host::encode_library());
		host::Host host{ {} };
		std::printf("The host wrote %s (%zu IDs).\n", std::filesystem::relative(host::library_path(host::Platform::steam)).string().c_str(), host::library_entry_count);

		game::PlayerObject unpatched;
		const auto         before = play(unpatched);

		const bool loaded = host.load_plugin();
		show_decision();
		std::printf("It loaded Moravelquintarde.dll: SFSEPlugin_Load answered %s after these calls:\n ", loaded ? "true" : "false");
		for (std::size_t i = 0; i < host_calls.size(); ++i) {
			std::printf("%s %s", i == 0 ? "" : ",", host_calls[i].c_str());
		}
		std::printf("\n");
		show_site("before", host);
		host.send_message(0);
		std::printf("The host sent message 0 (every plug-in is loaded):\n");
		show_site("after ", host);

		// A fresh player, so that no sprint state carries over from the first play.
		game::PlayerObject patched;
		const auto         after = play(patched);
		std::printf(
			"\nThe same input, frame by frame: the answer, then the player's state byte, whose\n"
			"bit 0x04 is the sprint (a true answer starts it):\n");
		std::printf("  %-8s %5s %5s   %-24s %-24s\n", "event", "value", "held", "the game's own check", "with the plug-in");
		// Both result lists are indexed by frame, which needs play to return one outcome for each
		// entry of sprint_frames, in the same order.
		for (std::size_t i = 0; i < std::size(standin::sprint_frames); ++i) {
			const auto cell = [](const standin::SprintOutcome& a_outcome) {
				char text[32];
				std::snprintf(text, sizeof(text), "%-5s  %02X %s", a_outcome.answer ? "true" : "false", a_outcome.state_flags,
					(a_outcome.state_flags & game::sprint_bit) ? "sprinting" : "walking");
				return std::string{ text };
			};
			const auto& frame = standin::sprint_frames[i];
			std::printf("  %-8.*s %5.2f %5.2f   %-24s %s\n", static_cast<int>(frame.what.size()), frame.what.data(), frame.value, frame.held, cell(before[i]).c_str(),
				cell(after[i]).c_str());
		}
		std::printf("Without the plug-in the sprint goes on after the release; with it, it ends there.\n");
		show_log();
		// Pushes buffered text out before the child process ends.
		std::fflush(stdout);
	}
}
