// The platform-neutral decoder on the realistic 1,000,000-entry file, from memory, against
// copying the same bytes: how close decoding comes to moving the data.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "RealisticLibrary.h"
#include "REL/IDFormat.h"

namespace
{
	using REL::database::entry_t;
	using REL::database::istream_t;

	constexpr std::size_t entry_count = 1'000'000;

	const std::vector<std::byte>& file_bytes()
	{
		static const auto bytes = bench::realistic_library(entry_count, bench::version_for(entry_count));
		return bytes;
	}

	// Decoded into a table written once before, so that the figure is the decoder's, not
	// the first touch of fresh pages; with the ordering pass when a_state.range(0) is 1.
	void decode(benchmark::State& a_state)
	{
		const auto&          bytes = file_bytes();
		const bool           sorted = a_state.range(0) != 0;
		std::vector<entry_t> table(entry_count);
		for (auto _ : a_state) {
			istream_t               in{ std::span{ bytes } };
			REL::database::header_t header;
			header.read(in, REL::database::format_2);
			REL::database::unpack_entries(in, header, table);
			if (sorted) {
				REL::database::sort_by_id(table);
			}
			benchmark::DoNotOptimize(table.data());
			benchmark::ClobberMemory();
		}
		a_state.SetBytesProcessed(static_cast<std::int64_t>(a_state.iterations() * bytes.size()));
		a_state.SetItemsProcessed(static_cast<std::int64_t>(a_state.iterations() * entry_count));
	}

	void copy_file_bytes(benchmark::State& a_state)
	{
		const auto&            bytes = file_bytes();
		std::vector<std::byte> copy(bytes.size());
		for (auto _ : a_state) {
			std::memcpy(copy.data(), bytes.data(), bytes.size());
			benchmark::DoNotOptimize(copy.data());
			benchmark::ClobberMemory();
		}
		a_state.SetBytesProcessed(static_cast<std::int64_t>(a_state.iterations() * bytes.size()));
		a_state.SetItemsProcessed(static_cast<std::int64_t>(a_state.iterations() * entry_count));
	}

	// The table's bytes: what the decoder must write at the least.
	void copy_table_bytes(benchmark::State& a_state)
	{
		const std::vector<entry_t> source(entry_count);
		std::vector<entry_t>       copy(entry_count);
		for (auto _ : a_state) {
			std::memcpy(copy.data(), source.data(), entry_count * sizeof(entry_t));
			benchmark::DoNotOptimize(copy.data());
			benchmark::ClobberMemory();
		}
		a_state.SetBytesProcessed(static_cast<std::int64_t>(a_state.iterations() * entry_count * sizeof(entry_t)));
		a_state.SetItemsProcessed(static_cast<std::int64_t>(a_state.iterations() * entry_count));
	}
}

BENCHMARK(decode)->ArgName("sorted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(copy_file_bytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(copy_table_bytes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
