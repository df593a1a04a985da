/*
 * Clock and averaging helpers for the benchmarks' own measurements.
 */
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench
{
	// Nanoseconds on the performance counter.
	[[nodiscard]] inline std::uint64_t now_ns() noexcept
	{
		LARGE_INTEGER count{};
		LARGE_INTEGER frequency{};
		::QueryPerformanceCounter(&count);
		::QueryPerformanceFrequency(&frequency);
		const auto              ticks = static_cast<std::uint64_t>(count.QuadPart);
		const auto              per_second = static_cast<std::uint64_t>(frequency.QuadPart);
		constexpr std::uint64_t ns_per_second = 1'000'000'000;
		// Whole seconds are converted apart from the remainder, since ticks times 1e9 would soon
		// overflow 64 bits.
		return ticks / per_second * ns_per_second + ticks % per_second * ns_per_second / per_second;
	}

	// Taken by value, so sorting leaves the caller's order alone; needs at least one sample.
	[[nodiscard]] inline double median(std::vector<double> a_samples)
	{
		std::ranges::sort(a_samples);
		const auto middle = a_samples.size() / 2;
		return a_samples.size() % 2 ? a_samples[middle] : (a_samples[middle - 1] + a_samples[middle]) / 2;
	}
}
