/*
 * Changes protection page by page and records each previous value, so that a failed constructor
 * and the destructor undo it through the same restore().
 */
#include "support/WritableMemory.h"

#include <windows.h>

#include <algorithm>

#include "support/ReadableMemory.h"

namespace support
{
	namespace
	{
		std::uint64_t page_size()
		{
			SYSTEM_INFO info{};
			::GetSystemInfo(&info);
			return info.dwPageSize;
		}
	}

	WritablePages::WritablePages(std::uint64_t a_address, std::size_t a_size)
	{
		const auto page = page_size();
		const auto end = a_address + a_size;
		for (auto start = a_address; start < end;) {
			// VirtualProtect reports the previous protection of the first page alone, so each step
			// stops at a page boundary.
			const auto  length = std::min(end, start / page * page + page) - start;
			const DWORD wanted = executable(start) ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
			DWORD       previous = 0;
			if (!::VirtualProtect(reinterpret_cast<void*>(start), length, wanted, &previous)) {
				// Read before restore(), whose own calls can overwrite the last error.
				_error = ::GetLastError();
				restore();
				return;
			}
			_pages.push_back({ start, length, previous });
			start += length;
		}
	}

	WritablePages::~WritablePages()
	{
		restore();
	}

	void WritablePages::restore() noexcept
	{
		for (; !_pages.empty(); _pages.pop_back()) {
			DWORD ignored = 0;
			::VirtualProtect(reinterpret_cast<void*>(_pages.back().start), _pages.back().length, _pages.back().previous, &ignored);
		}
	}
}
