#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// A vtable slot: an aligned 8-byte pointer to a virtual function, in the game's image.
	[[nodiscard]] const KindMechanism& vtable_slot_kind();
}
