#pragma once

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "support/Error.h"
#include "support/SourceLocation.h"

namespace Patch
{
	// What a refusal that the game's build causes ends with: the player learns that the
	// plug-in, not the game, is at fault.
	inline constexpr std::string_view incompatible =
		"\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.";

	// A refusal located at the plug-in's call, not here.
	template <class... Args>
	[[noreturn]] void refuse(support::SourceLocation a_where, fmt::format_string<Args...> a_format, Args&&... a_args)
	{
		throw support::Error(fmt::format(a_format, std::forward<Args>(a_args)...), a_where);
	}
}
