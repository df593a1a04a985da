/*
 * Judges addresses by what VirtualQuery reports about their pages, without touching the memory
 * itself. Both queries put a region through the same state and protection test and differ in the
 * protections they accept.
 */
#include "support/ReadableMemory.h"

#include <windows.h>

#include <limits>

namespace support
{
	namespace
	{
		constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
		constexpr DWORD executable_protections = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

		// PAGE_GUARD is a modifier beside a base protection, so it needs its own test: the first
		// access to such a page raises an exception.
		bool committed_with(const MEMORY_BASIC_INFORMATION& a_region, DWORD a_protections)
		{
			return a_region.State == MEM_COMMIT && (a_region.Protect & a_protections) != 0 && (a_region.Protect & PAGE_GUARD) == 0;
		}
	}

	// (Reading another process's memory is no test: under Wine it reads through any protection.)
	bool readable(std::uint64_t a_address, std::size_t a_size)
	{
		// Subtracting keeps this check from wrapping; a wrapped end would skip the loop and answer
		// true.
		if (a_size > std::numeric_limits<std::uint64_t>::max() - a_address) {
			return false;
		}
		const auto end = a_address + a_size;
		for (auto address = a_address; address < end;) {
			MEMORY_BASIC_INFORMATION region{};
			if (::VirtualQuery(reinterpret_cast<const void*>(address), &region, sizeof(region)) == 0 || !committed_with(region, readable_protections)) {
				return false;
			}
			address = reinterpret_cast<std::uint64_t>(region.BaseAddress) + region.RegionSize;
		}
		return true;
	}

	bool executable(std::uint64_t a_address)
	{
		MEMORY_BASIC_INFORMATION region{};
		return ::VirtualQuery(reinterpret_cast<const void*>(a_address), &region, sizeof(region)) != 0 && committed_with(region, executable_protections);
	}
}
