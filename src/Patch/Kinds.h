#pragma once

#include "KindMechanism.h"
#include "Patch/Change.h"

namespace Patch
{
	// The mechanism of a kind of change; none for a value that Kind does not name.
	[[nodiscard]] const KindMechanism* mechanism_of(Kind a_kind);
}
