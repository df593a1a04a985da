#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// The 5-byte call and jump: E8 or E9 disp32 at the site, to a 14-byte stub in the
	// trampoline that jumps on to the plug-in's function, one stub for each function.
	[[nodiscard]] const KindMechanism& call5_kind();
	[[nodiscard]] const KindMechanism& jump5_kind();
}
