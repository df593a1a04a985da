/*
 * Plays a fixed sequence of calls into the game and turns each answer into a line of text.
 * play_script runs play_round twice with a host message between, so the same lines can be compared
 * before and after it. play_round calls the routines of the running version's layout, then has
 * play_sprint feed the sprint frames to a new player.
 */
#include "Script.h"

#include "Report.h"

namespace standin
{
	void play_sprint(game::PlayerObject& a_player, const FrameSink& a_frame)
	{
		const auto previous = game_player;
		game_player = &a_player;
		for (const auto& frame : sprint_frames) {
			const bool answer = game::sprint_frame(game::make_event(frame.value, frame.held));
			// The flags are read after the frame has run, so they show its effect on the player.
			a_frame(frame, { answer, a_player.state_flags });
		}
		// The player is the caller's object, so the global must not keep pointing at it.
		game_player = previous;
	}

	std::string answer_line(int a_round, std::string_view a_routine, int a_answer)
	{
		return "game round " + std::to_string(a_round) + ": " + std::string{ a_routine } + " answered " + std::to_string(a_answer);
	}

	std::string sprint_line(int a_round, std::string_view a_frame, const SprintOutcome& a_outcome)
	{
		return "game round " + std::to_string(a_round) + ": sprint " + std::string{ a_frame } + " answered " + (a_outcome.answer ? "true" : "false") + ", player " +
			   ((a_outcome.state_flags & game::sprint_bit) ? "sprinting" : "walking");
	}

	void play_round(int a_round, const LineSink& a_line)
	{
		const auto& layout = game::layout_of(host::game_version());
		for (const auto& routine : game::script_routines) {
			a_line(answer_line(a_round, routine.name, game::routine_in(layout, routine)()));
		}
		game::PlayerObject player;
		play_sprint(player, [&](const SprintFrame& a_frame, const SprintOutcome& a_outcome) { a_line(sprint_line(a_round, a_frame.what, a_outcome)); });
	}

	void play_script(host::Host& a_host)
	{
		const auto output = [](const std::string& a_line) { report("output", a_line); };
		play_round(1, output);
		a_host.send_message(later_message);
		report("message", std::to_string(later_message) + " (after post-load)");
		play_round(2, output);
	}
}
