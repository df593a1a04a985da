// One pattern scanned over 64 MiB of real x86-64 code, against one memchr pass over the
// same bytes for the pattern's rarest fixed byte, in the same run: how close the scan comes
// to finding its anchor alone. The code is the executable sections of the x86-64 DLLs in a
// folder (by default Wine's), read at each run and repeated up to the size; none of it is
// kept. Target: the scan takes at most twice the pass.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Patch/Pattern.h"
#include "REL/PeLayout.h"

namespace
{
	namespace pe = REL::pe;

	constexpr std::size_t      buffer_size = std::size_t{ 64 } << 20;
	constexpr double           target_ratio = 2.0;
	constexpr const char*      default_folder = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
	constexpr Patch::Pattern   pattern{ "48 8B 0D ?? ?? ?? ?? E8" };  // a RIP-relative load into rcx, then a call
	constexpr std::uint16_t    amd64 = pe::file_header::amd64_machine;
	constexpr std::string_view scan_name = "scan";
	constexpr std::string_view memchr_name = "memchr_pass";

	template <class T>
	T read_at(const std::vector<std::uint8_t>& a_file, std::size_t a_offset)
	{
		T value{};
		if (a_offset <= a_file.size() && a_file.size() - a_offset >= sizeof(T)) {
			std::memcpy(&value, a_file.data() + a_offset, sizeof(T));
		}
		return value;
	}

	// The raw bytes of each executable section of an x86-64 PE file.
	void append_code(const std::vector<std::uint8_t>& a_file, std::vector<std::uint8_t>& a_code)
	{
		const auto nt = read_at<std::uint32_t>(a_file, pe::new_header_offset_field);
		const auto file = std::size_t{ nt } + pe::signature_size;
		if (read_at<std::uint32_t>(a_file, nt) != pe::nt_signature || read_at<std::uint16_t>(a_file, file + pe::file_header::machine) != amd64) {
			return;
		}
		const auto sections = file + pe::file_header::size + read_at<std::uint16_t>(a_file, file + pe::file_header::optional_header_size);
		for (std::size_t i = 0; i < read_at<std::uint16_t>(a_file, file + pe::file_header::section_count); ++i) {
			const auto header = sections + i * pe::section_header::size;
			const auto raw_at = read_at<std::uint32_t>(a_file, header + pe::section_header::raw_at);
			const auto raw_size = read_at<std::uint32_t>(a_file, header + pe::section_header::raw_size);
			if ((read_at<std::uint32_t>(a_file, header + pe::section_header::characteristics) & pe::section_header::execute_characteristic) != 0 &&
				raw_at + std::size_t{ raw_size } <= a_file.size()) {
				a_code.insert(a_code.end(), a_file.begin() + raw_at, a_file.begin() + raw_at + raw_size);
			}
		}
	}

	std::vector<std::uint8_t> code_bytes(const std::filesystem::path& a_folder)
	{
		std::vector<std::uint8_t> code;
		for (const auto& entry : std::filesystem::directory_iterator{ a_folder }) {
			if (entry.path().extension() == ".dll") {
				std::ifstream file{ entry.path(), std::ios::binary };
				append_code({ std::istreambuf_iterator<char>{ file }, {} }, code);
			}
		}
		if (code.empty()) {
			throw std::runtime_error("no x86-64 code found in " + a_folder.string());
		}
		std::vector<std::uint8_t> buffer(buffer_size);
		for (std::size_t at = 0; at < buffer.size(); at += code.size()) {
			std::memcpy(buffer.data() + at, code.data(), std::min(code.size(), buffer.size() - at));
		}
		return buffer;
	}

	const std::vector<std::uint8_t>* buffer = nullptr;

	void scan(benchmark::State& a_state)
	{
		Patch::Matches matches;
		for (auto _ : a_state) {
			matches = Patch::scan(pattern, *buffer);
			benchmark::DoNotOptimize(matches);
		}
		a_state.counters["matches"] = static_cast<double>(matches.count);
		a_state.SetBytesProcessed(static_cast<std::int64_t>(a_state.iterations() * buffer->size()));
	}

	// Every occurrence of the anchor byte, found the way the scan finds it.
	void memchr_pass(benchmark::State& a_state)
	{
		const auto    anchor = pattern.byte(pattern.anchor());
		std::uint64_t hits = 0;
		for (auto _ : a_state) {
			hits = 0;
			const auto* at = buffer->data();
			const auto* end = at + buffer->size();
			while (const auto* hit = static_cast<const std::uint8_t*>(std::memchr(at, anchor, static_cast<std::size_t>(end - at)))) {
				++hits;
				at = hit + 1;
			}
			benchmark::DoNotOptimize(hits);
		}
		a_state.counters["hits"] = static_cast<double>(hits);
		a_state.SetBytesProcessed(static_cast<std::int64_t>(a_state.iterations() * buffer->size()));
	}

	// Keeps each benchmark's time per iteration, for the summary. Without colours: the
	// summary line is read from a file, where colour codes would precede it.
	class Summary : public benchmark::ConsoleReporter
	{
	public:
		Summary() :
			ConsoleReporter(OO_Tabular)
		{}

		void ReportRuns(const std::vector<Run>& a_runs) override
		{
			ConsoleReporter::ReportRuns(a_runs);
			for (const auto& run : a_runs) {
				if (run.run_type == Run::RT_Iteration) {
					_ms[run.benchmark_name()] = run.GetAdjustedRealTime();  // in the unit of the benchmark: ms
				}
			}
		}

		[[nodiscard]] double ms(std::string_view a_name) const { return _ms.at(std::string{ a_name }); }

	private:
		std::map<std::string, double> _ms;
	};
}

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	const std::filesystem::path folder = argc > 1 ? argv[1] : default_folder;
	const auto                  bytes = code_bytes(folder);
	buffer = &bytes;
	benchmark::RegisterBenchmark(std::string{ scan_name }.c_str(), scan)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark(std::string{ memchr_name }.c_str(), memchr_pass)->Unit(benchmark::kMillisecond);
	Summary summary;
	benchmark::RunSpecifiedBenchmarks(&summary);
	const auto ratio = summary.ms(scan_name) / summary.ms(memchr_name);
	fmt::print("pattern {} over 64 MiB of x86-64 code: scan {:.2f} ms, memchr pass for {:02X} {:.2f} ms, {:.2f}x (target: at most {:.0f}x): {}\n", pattern.text(),
		summary.ms(scan_name), pattern.byte(pattern.anchor()), summary.ms(memchr_name), ratio, target_ratio, ratio <= target_ratio ? "met" : "MISSED");
	benchmark::Shutdown();
	return 0;
}
