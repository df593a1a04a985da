#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// A byte patch: a run of bytes of the game's code that match a pattern, replaced by as
	// many others.
	[[nodiscard]] const KindMechanism& byte_patch_kind();
}
