#pragma once

#include "KindMechanism.h"

namespace Patch
{
	// What the kinds that change an 8-byte code pointer share, the vtable slot and the import
	// entry: the pointer to the plug-in's function stored at once, the old one put back.
	class PointerKind : public KindMechanism
	{
	public:
		using KindMechanism::KindMechanism;

		[[nodiscard]] std::vector<std::uint8_t> written(const Inspected& a_site) const override;
		[[nodiscard]] std::uint32_t             write(const Inspected& a_site, SFSE::Trampoline& a_trampoline) const override;
		[[nodiscard]] std::uint32_t             restore(const Installed::Record& a_record) const override;
		[[nodiscard]] std::uint64_t             leads_to(std::uint64_t a_site) const override;
	};
}
