/*
 * Turns module names and addresses into what the patching layer looks up and prints, with a null
 * or a fixed text where there is no module.
 */
#include "Modules.h"

#include <windows.h>

#include <fmt/format.h>

#include "SFSE/LiveCallSite.h"
#include "support/Text.h"

namespace Patch
{
	namespace
	{
		constexpr const char* no_module = "no module";
	}

	REL::ModuleSegment image_of(const REL::Module& a_module) noexcept
	{
		return { a_module.base(), a_module.base(), a_module.image_size() };
	}

	const REL::Module* loaded_module(std::string_view a_name)
	{
		const auto name = support::decode_utf8(a_name);
		// A name that cannot be decoded ends like a module that is not loaded.
		const auto handle = name ? ::GetModuleHandleW(name->c_str()) : nullptr;
		return handle ? &REL::Module::for_handle(handle) : nullptr;
	}

	std::string module_at(std::uint64_t a_address)
	{
		return a_address == 0 ? no_module : SFSE::module_name_at(a_address);
	}

	std::string offset_text(std::uint64_t a_address, std::uint64_t a_base)
	{
		// 0xFF0 against base 0x1000 gives -0x10.
		return a_address >= a_base ? fmt::format("0x{:X}", a_address - a_base) : fmt::format("-0x{:X}", a_base - a_address);
	}
}
