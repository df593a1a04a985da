#pragma once

// The plug-in's own support/ folder, first on its include path, as a project may keep one:
// "support/Error.h" is this file, and the framework's headers, included under their
// prefix, still reach their own.
namespace answer_changes
{
	// What the plug-in logs when the host will send it no messages.
	inline constexpr const char* no_messages = "No host messages: the game's answers stay its own";
}
