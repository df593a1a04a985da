// Every kind of change, each with its mechanism in a file of its own: a new kind is one
// more line here.
#include "Kinds.h"

#include "Branch5Kind.h"
#include "Branch6Kind.h"
#include "BytePatchKind.h"
#include "ImportEntryKind.h"
#include "VtableSlotKind.h"

namespace Patch
{
	const KindMechanism* mechanism_of(Kind a_kind)
	{
		switch (a_kind) {
		case Kind::call5:
			return &call5_kind();
		case Kind::jump5:
			return &jump5_kind();
		case Kind::call6:
			return &call6_kind();
		case Kind::jump6:
			return &jump6_kind();
		case Kind::vtable_slot:
			return &vtable_slot_kind();
		case Kind::import_entry:
			return &import_entry_kind();
		case Kind::bytes:
			return &byte_patch_kind();
		}
		return nullptr;
	}
}
