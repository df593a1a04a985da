#pragma once

#include <cstdint>
#include <string>

#include "CallSite.h"

namespace SFSE
{
	// Classifies the site against the game module's text_exec segment. Only a site inside
	// it is read, without faulting where memory is not readable; one outside it, or
	// unreadable, has no bytes.
	[[nodiscard]] CallSite inspect_call_site(std::uint64_t a_site, std::uint8_t a_opcode, std::uint64_t a_own_stub);

	// The file name (UTF-8) of the module whose image holds a_address, or "no module", as for
	// another plug-in's trampoline.
	[[nodiscard]] std::string module_name_at(std::uint64_t a_address);
}
