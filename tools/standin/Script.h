#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Game.h"
#include "Host.h"

// The game script that the stand-in plays once the host has sent its post-load message:
// a round that calls each of the script's routines and plays the sprint frames, printing
// one line for each answer; then the host's later message, which a plug-in may take as the
// sign to turn its feature off and undo its changes; then the round again. The lines read
//   game round 1: vtable answered 7
//   game round 1: sprint release answered false, player walking
// and so a test sees a change installed (round 1) and undone (round 2).

namespace standin
{
	// The message the host sends after the post-load message, between the two rounds.
	inline constexpr std::uint32_t later_message = 1;

	struct SprintFrame
	{
		std::string_view what;
		float            value;
		float            held;
	};

	inline constexpr SprintFrame sprint_frames[] = {
		{ "press", 1.0f, 0.0f },
		{ "held", 1.0f, 0.1f },
		{ "held", 1.0f, 0.2f },
		{ "held", 1.0f, 0.3f },
		{ "release", 0.0f, 0.3f },
		{ "idle", 0.0f, 0.0f },
	};

	struct SprintOutcome
	{
		bool         answer;
		std::uint8_t state_flags;
	};

	// The frames, one game::sprint_frame each, played for the player, whom the game's player
	// global points at meanwhile; each frame's outcome handed on as soon as it is in.
	using FrameSink = std::function<void(const SprintFrame& a_frame, const SprintOutcome& a_outcome)>;
	void play_sprint(game::PlayerObject& a_player, const FrameSink& a_frame);

	// "game round <round>: <routine> answered <answer>"
	[[nodiscard]] std::string answer_line(int a_round, std::string_view a_routine, int a_answer);
	// "game round <round>: sprint <frame> answered <true|false>, player <sprinting|walking>"
	[[nodiscard]] std::string sprint_line(int a_round, std::string_view a_frame, const SprintOutcome& a_outcome);

	// One round in the game of the running build, for a fresh player: each line handed on as
	// soon as its answer is in, so that a plug-in that ends the game mid-round leaves the
	// lines before it.
	using LineSink = std::function<void(const std::string& a_line)>;
	void play_round(int a_round, const LineSink& a_line);

	// The two rounds and the later message between them, reporting each line as "output" and
	// the message as "message".
	void play_script(host::Host& a_host);
}
