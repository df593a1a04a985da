#include "MemoryWrite.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "SFSE/CodeWrite.h"
#include "SFSE/Serialise.h"
#include "support/ReadableMemory.h"

namespace Patch
{
	namespace
	{
		// What one store of SFSE::write_live_code covers.
		constexpr std::size_t                 live_write_limit = 8;
		constexpr std::array<std::uint8_t, 2> jump_to_self{ 0xEB, 0xFE };

		std::uint64_t page_size()
		{
			SYSTEM_INFO info{};
			::GetSystemInfo(&info);
			return info.dwPageSize;
		}

		// Makes the pages under a range writable for the life of the object, executable ones
		// still executable, and gives each page its own previous protection back afterwards.
		// When a page refuses, the pages changed so far get theirs back at once.
		class WritablePages
		{
		public:
			WritablePages(std::uint64_t a_address, std::size_t a_size)
			{
				const auto page = page_size();
				const auto end = a_address + a_size;
				for (auto start = a_address; start < end;) {
					const auto length = std::min(end, start / page * page + page) - start;
					const auto wanted = support::executable(start) ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
					DWORD      previous = 0;
					if (!::VirtualProtect(reinterpret_cast<void*>(start), length, wanted, &previous)) {
						_error = ::GetLastError();
						restore();
						return;
					}
					_pages.push_back({ start, length, previous });
					start += length;
				}
			}

			~WritablePages() { restore(); }

			WritablePages(const WritablePages&) = delete;
			WritablePages& operator=(const WritablePages&) = delete;

			[[nodiscard]] DWORD error() const noexcept { return _error; }

		private:
			struct Page
			{
				std::uint64_t start;
				std::size_t   length;
				DWORD         previous;
			};

			void restore() noexcept
			{
				for (; !_pages.empty(); _pages.pop_back()) {
					DWORD ignored = 0;
					::VirtualProtect(reinterpret_cast<void*>(_pages.back().start), _pages.back().length, _pages.back().previous, &ignored);
				}
			}

			std::vector<Page> _pages;
			DWORD             _error{ ERROR_SUCCESS };
		};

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
		const WritablePages pages{ a_address, a_bytes.size() };
		if (pages.error() != ERROR_SUCCESS) {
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

	// A thread that calls through the slot meanwhile reads either pointer, never a mixture.
	std::uint32_t write_pointer(std::uint64_t a_slot, std::uint64_t a_value)
	{
		const WritablePages pages{ a_slot, sizeof(a_value) };
		if (pages.error() != ERROR_SUCCESS) {
			return pages.error();
		}
		std::atomic_ref<std::uint64_t>{ *reinterpret_cast<std::uint64_t*>(a_slot) }.store(a_value);
		return ERROR_SUCCESS;
	}
}
