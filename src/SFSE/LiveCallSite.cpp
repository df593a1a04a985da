// The look-ups of a call site into the running process.
#include "SFSE/LiveCallSite.h"

#include <windows.h>

#include <cstring>

#include "REL/Module.h"
#include "support/OwnImage.h"
#include "support/ReadableMemory.h"
#include "support/Text.h"

namespace SFSE
{
	namespace
	{
		constexpr const char* no_module = "no module";

		// A plain read would fault where a wrong address library points into nothing.
		std::optional<CallSiteBytes> read_site(std::uint64_t a_site)
		{
			if (!support::readable(a_site, call_site_length)) {
				return std::nullopt;
			}
			CallSiteBytes bytes{};
			std::memcpy(bytes.data(), reinterpret_cast<const void*>(a_site), bytes.size());
			return bytes;
		}
	}

	// Nothing outside the game's code is read: an address library for another game may
	// point anywhere, up to the last bytes of the address space.
	CallSite inspect_call_site(std::uint64_t a_site, std::uint8_t a_opcode, std::uint64_t a_own_stub)
	{
		const auto& code = REL::game_module().segment(REL::SegmentKind::text_exec);
		const auto  bytes = code.holds(a_site, call_site_length) ? read_site(a_site) : std::nullopt;
		return classify_call_site(a_site, bytes, a_opcode, code, a_own_stub);
	}

	std::string module_name_at(std::uint64_t a_address)
	{
		HMODULE    module = nullptr;
		const auto flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
		if (!::GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(a_address), &module)) {
			return no_module;
		}
		return support::encode_utf8(support::module_file_name(module)).value_or(no_module);
	}
}
