/*
 * Releases blocks with MEM_RELEASE, which requires the allocation's base address and a size of 0.
 */
#include "support/UniqueVirtualMemory.h"

#include <windows.h>

namespace support
{
	void free_virtual_memory(void* a_block) noexcept
	{
		if (a_block) {
			::VirtualFree(a_block, 0, MEM_RELEASE);
		}
	}

	void UniqueVirtualMemory::reset(void* a_block) noexcept
	{
		free_virtual_memory(_block);
		_block = static_cast<std::byte*>(a_block);
	}
}
