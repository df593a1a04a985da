#pragma once

#include <cstddef>

namespace bench
{
	// The bytes this program holds from operator new now, and the most it has held since
	// the last reset: the decoder's private memory, whatever the platform reports.
	[[nodiscard]] std::size_t heap_bytes() noexcept;
	[[nodiscard]] std::size_t heap_peak_bytes() noexcept;
	void                      reset_heap_peak() noexcept;
}
