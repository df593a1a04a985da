// Replaces the global allocation functions of the load benchmark to count what they hand out.
#include "HeapCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	// Each block starts with its size, padded to keep the caller's alignment.
	constexpr std::size_t prefix = alignof(std::max_align_t);

	// Counts the bytes callers asked for, without the prefixes.
	std::atomic<std::size_t> current{ 0 };
	std::atomic<std::size_t> peak{ 0 };

	void* take(std::size_t a_size)
	{
		// With a prefix of 16, a request for 100 bytes allocates 116, and the caller gets the
		// address 16 bytes in.
		auto* block = static_cast<unsigned char*>(std::malloc(a_size + prefix));
		if (!block) {
			throw std::bad_alloc{};
		}
		*reinterpret_cast<std::size_t*>(block) = a_size;
		// fetch_add returns the old total, so the size is added again to get this thread's new
		// one.
		const auto now = current.fetch_add(a_size, std::memory_order_relaxed) + a_size;
		auto       seen = peak.load(std::memory_order_relaxed);
		// A failed exchange reloads seen, so the loop ends once the peak is at least now,
		// whichever thread raised it.
		while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {}
		return block + prefix;
	}

	void give(void* a_pointer) noexcept
	{
		if (!a_pointer) {
			return;
		}
		// Steps back to the stored size, so the pointer must have come from take.
		auto* block = static_cast<unsigned char*>(a_pointer) - prefix;
		current.fetch_sub(*reinterpret_cast<std::size_t*>(block), std::memory_order_relaxed);
		std::free(block);
	}
}

void* operator new(std::size_t a_size) { return take(a_size); }
void* operator new[](std::size_t a_size) { return take(a_size); }
void  operator delete(void* a_pointer) noexcept { give(a_pointer); }
void  operator delete[](void* a_pointer) noexcept { give(a_pointer); }
// The size passed in is ignored, since the block carries its own.
void  operator delete(void* a_pointer, std::size_t) noexcept { give(a_pointer); }
void  operator delete[](void* a_pointer, std::size_t) noexcept { give(a_pointer); }

namespace bench
{
	std::size_t heap_bytes() noexcept { return current.load(std::memory_order_relaxed); }
	std::size_t heap_peak_bytes() noexcept { return peak.load(std::memory_order_relaxed); }
	// Restarts from the bytes still held, not from zero: with 500 held, 200 more make a peak of
	// 700.
	void        reset_heap_peak() noexcept { peak.store(current.load(std::memory_order_relaxed), std::memory_order_relaxed); }
}
