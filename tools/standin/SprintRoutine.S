# The game's sprint routine: it calls the game's own check.
	.intel_syntax noprefix
	.text
#include "SprintRoutine.inc"

	sprint_routine game_sprint_routine, game_sprint_check
