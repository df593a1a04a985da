#include "MemoryWrite.h"

#include <windows.h>

#include <cstring>

#include "SFSE/CodeWrite.h"
#include "support/Compiler.h"
#include "support/WritableMemory.h"

namespace Patch
{
	std::uint32_t write_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
	{
		const support::WritablePages pages{ a_address, a_bytes.size() };
		if (!pages.writable()) {
			return pages.error();
		}
		SFSE::write_live_code(a_address, a_bytes);
		::FlushInstructionCache(::GetCurrentProcess(), reinterpret_cast<const void*>(a_address), a_bytes.size());
		return ERROR_SUCCESS;
	}

	// A thread that calls through the slot meanwhile reads either pointer, never a mixture:
	// the locked exchange is one access at any alignment, and an import entry's alignment is
	// the linker's choice. It fails only when the slot changed since it was read, and then
	// hands over what it found, so that the next one stores.
	std::uint32_t write_pointer(std::uint64_t a_slot, std::uint64_t a_value)
	{
		const support::WritablePages pages{ a_slot, sizeof(a_value) };
		if (!pages.writable()) {
			return pages.error();
		}
		auto* const   slot = reinterpret_cast<void*>(a_slot);
		std::uint64_t found = 0;
		std::memcpy(&found, slot, sizeof(found));
		while (!support::compare_exchange_unaligned_8(slot, found, a_value)) {
		}
		return ERROR_SUCCESS;
	}
}
