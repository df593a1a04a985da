#pragma once

#include "GameRecords.h"

// Called by the game, through the patched call, where it called its own routine for
// each evaluation of the sprint control. True only on the event that presses the
// control; on the event that releases it, the player's sprint bit is cleared, so that
// sprint lasts only while the control is held.
bool sprint_toggle_check(const InputEvent* a_event) noexcept;
