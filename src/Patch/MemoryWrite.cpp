#include "MemoryWrite.h"

#include <windows.h>

#include <array>
#include <cstring>

#include "SFSE/CodeWrite.h"
#include "SFSE/Serialise.h"
#include "support/Compiler.h"
#include "support/WritableMemory.h"

namespace Patch
{
	namespace
	{
		// What one store of SFSE::write_live_code covers.
		constexpr std::size_t                 live_write_limit = 8;
		constexpr std::array<std::uint8_t, 2> jump_to_self{ 0xEB, 0xFE };

		// More bytes than one store can take. A thread that arrives at the site meanwhile
		// waits at a jump to itself in the first two bytes until the rest is in place; one
		// that is inside the bytes already is not held, so long byte patches are for code
		// that no thread runs while the change is made, as at the host's post-load message.
		void write_long_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
		{
			SFSE::write_live_code(a_address, jump_to_self);
			SFSE::serialise_processors();
			std::memcpy(reinterpret_cast<void*>(a_address + jump_to_self.size()), a_bytes.data() + jump_to_self.size(), a_bytes.size() - jump_to_self.size());
			SFSE::serialise_processors();
			SFSE::write_live_code(a_address, a_bytes.first(jump_to_self.size()));
		}
	}

	std::uint32_t write_code(std::uint64_t a_address, std::span<const std::uint8_t> a_bytes)
	{
		const support::WritablePages pages{ a_address, a_bytes.size() };
		if (!pages.writable()) {
			return pages.error();
		}
		if (a_bytes.size() <= live_write_limit) {
			SFSE::write_live_code(a_address, a_bytes);
		} else {
			write_long_code(a_address, a_bytes);
		}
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
