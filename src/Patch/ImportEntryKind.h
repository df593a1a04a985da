#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// An import entry: the 8-byte pointer of a module's import address table through which
	// it calls a DLL's function, found by the DLL's and the function's names.
	[[nodiscard]] const KindMechanism& import_entry_kind();
}
