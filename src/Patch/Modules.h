#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "REL/Module.h"
#include "REL/ModuleSegment.h"

namespace Patch
{
	// The modules that the changes lie in and lead to, as the running process has them.
	// Windows only.

	// A module's whole image, as the loader laid it out.
	[[nodiscard]] REL::ModuleSegment image_of(const REL::Module& a_module) noexcept;

	// The game, to which every place but an import belongs.
	struct Game
	{
		const REL::Module&        module = REL::game_module();
		const REL::ModuleSegment& code = module.segment(REL::SegmentKind::text_exec);
		REL::ModuleSegment        image = image_of(module);
	};

	// A loaded module by file name; none when no module of that name is loaded.
	[[nodiscard]] const REL::Module* loaded_module(std::string_view a_name);

	// The file name of the module that holds a_address; "no module" for 0 too.
	[[nodiscard]] std::string module_at(std::uint64_t a_address);

	// An address as an offset from a module's base; below the base a negative one, not a
	// wrapped 64-bit number.
	[[nodiscard]] std::string offset_text(std::uint64_t a_address, std::uint64_t a_base);
}
