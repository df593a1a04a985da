#pragma once

#include <cstdint>

#include <immintrin.h>
#if defined(_MSC_VER)
#	include <intrin.h>
#endif

namespace support
{
	// What GCC, Clang and MSVC spell differently, and nothing else.
	//
	// A locked 8-byte compare-exchange at any address, aligned or not. x86-64 carries out
	// a locked operation as one indivisible access whatever its alignment, which is what
	// rewriting live code needs: the window is placed around the bytes to change, so it is
	// rarely aligned. std::atomic_ref cannot express this, since it demands natural
	// alignment. MSVC's intrinsic compiles to `lock cmpxchg`; for GCC and Clang the
	// instruction is written out, with a memory clobber so that it also orders the
	// compiler's own loads and stores around it. Returns whether the exchange happened;
	// when it did not, a_expected receives the value found.
	[[nodiscard]] inline bool compare_exchange_unaligned_8(void* a_target, std::uint64_t& a_expected, std::uint64_t a_desired) noexcept
	{
#if defined(_MSC_VER)
		const auto comparand = static_cast<long long>(a_expected);
		const auto found = _InterlockedCompareExchange64(static_cast<volatile long long*>(a_target), static_cast<long long>(a_desired), comparand);
		a_expected = static_cast<std::uint64_t>(found);
		return found == comparand;
#elif defined(__GNUC__) && defined(__x86_64__)
		bool swapped;
		__asm__ __volatile__("lock cmpxchgq %[desired], %[target]"
							 : "=@ccz"(swapped), [target] "+m"(*static_cast<volatile std::uint64_t*>(a_target)), "+a"(a_expected)
							 : [desired] "r"(a_desired)
							 : "memory");
		return swapped;
#else
#	error "compare_exchange_unaligned_8 needs x86-64 with MSVC, GCC or Clang"
#endif
	}

	// A spin-wait hint: lets the processor's sibling thread run and saves power while
	// waiting without a call into the platform. Both compilers offer the same intrinsic.
	inline void pause_processor() noexcept
	{
		_mm_pause();
	}
}
