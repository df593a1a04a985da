/*
 * Swaps an 8-byte pointer in place, both ways through write_pointer, so the site itself holds the
 * function's address and write leaves the trampoline unused.
 */
#include "PointerKind.h"

#include "Encoding.h"
#include "MemoryWrite.h"
#include "SiteRead.h"

namespace Patch
{
	std::vector<std::uint8_t> PointerKind::written(const Inspected& a_site) const
	{
		return little_endian(a_site.function, pointer_length);
	}

	std::uint32_t PointerKind::write(const Inspected& a_site, SFSE::Trampoline&) const
	{
		return write_pointer(a_site.site, a_site.function);
	}

	std::uint32_t PointerKind::restore(const Installed::Record& a_record) const
	{
		return write_pointer(a_record.site, pointer_value(a_record.original));
	}

	std::uint64_t PointerKind::leads_to(std::uint64_t a_site) const
	{
		// A slot that gives no pointer counts as leading nowhere.
		return pointer_at(a_site).value_or(0);
	}
}
