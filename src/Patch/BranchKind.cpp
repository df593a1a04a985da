/*
 * Gives the 5- and 6-byte kinds one wording and one rewrite, which dispatches to the derived
 * write.
 */
#include "BranchKind.h"

namespace Patch
{
	std::string BranchKind::left_alone(const Inspected& a_site) const
	{
		return already(a_site, "patch site at offset " + a_site.offset(), _verb);
	}

	void BranchKind::write_again(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const
	{
		(void)write(a_site, a_trampoline);
	}
}
