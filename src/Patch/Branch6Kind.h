#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// The 6-byte indirect call and jump: FF 15 or FF 25 disp32 at the site, through an
	// 8-byte pointer to the plug-in's function in the trampoline, one for each function.
	[[nodiscard]] const KindMechanism& call6_kind();
	[[nodiscard]] const KindMechanism& jump6_kind();
}
