// The look-ups of a call site into the running process.
#include "SFSE/LiveCallSite.h"

#include <windows.h>

#include <cstring>
#include <limits>

#include "REL/Module.h"
#include "support/OwnImage.h"
#include "support/Text.h"

namespace SFSE
{
	namespace
	{
		constexpr const char* no_module = "no module";

		constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

		// Every page under the bytes committed and readable. (Reading another process's
		// memory is no test: under Wine it reads through any protection.) Bytes that would run
		// past the end of the address space are not.
		bool readable(std::uint64_t a_address, std::size_t a_size)
		{
			if (a_size > std::numeric_limits<std::uint64_t>::max() - a_address) {
				return false;
			}
			const auto end = a_address + a_size;
			for (auto address = a_address; address < end;) {
				MEMORY_BASIC_INFORMATION region{};
				if (::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) == 0 || region.State != MEM_COMMIT ||
					(region.Protect & readable_protections) == 0 || (region.Protect & PAGE_GUARD) != 0) {
					return false;
				}
				address = reinterpret_cast<std::uint64_t>(region.BaseAddress) + region.RegionSize;
			}
			return true;
		}

		// A plain read would fault where a wrong address library points into nothing.
		std::optional<CallSiteBytes> read_site(std::uint64_t a_site)
		{
			if (!readable(a_site, call_site_length)) {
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
