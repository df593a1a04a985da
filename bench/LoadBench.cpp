// The ID database's start-up cost: cold and warm loads against their floor, the scaling
// with the entry count, lookups, and the private memory of a load; then the real files:
// format 5 against reading it into memory and in lookups against a plain array, format 2
// against the floor. Every load runs in a fresh process, so that each one meets the
// platform as a game start does.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "RunSelf.h"
#include "HeapCount.h"
#include "RealisticLibrary.h"
#include "REL/ID.h"
#include "Timing.h"
#include "support/UniqueHandle.h"

namespace
{
	using REL::database::entry_t;

	constexpr std::size_t                repetitions = 9;
	constexpr std::size_t                memory_repetitions = 3;
	constexpr std::array<std::size_t, 4> sizes{ 10'000, 100'000, 1'000'000, 4'000'000 };
	// Has to be one of the sizes above, because run looks up its result among theirs and
	// dereferences what it finds.
	constexpr std::size_t                main_size = 1'000'000;
	constexpr std::size_t                fixed_cost_size = 1;  // a load of one entry: what every load pays
	constexpr std::size_t                lookup_count = 1'000'000;
	// A fixed seed, so that runs of the same build look up the same IDs in the same order.
	constexpr std::uint32_t              lookup_seed = 7;
	constexpr double                     cold_target = 1.5;
	constexpr double                     warm_target = 0.05;
	constexpr double                     scaling_tolerance = 0.30;
	constexpr double                     memory_target = 1024.0 * 1024.0;
	constexpr double                     ns_per_ms = 1e6;

	// The real files, from the folder that ./dev bench names.
	struct Sample
	{
		std::string_view file;
		std::uint32_t    format;
		REL::Version     game_version;
	};
	constexpr Sample format_5_sample{ "versionlib-1-15-216-0.bin", REL::database::format_5, { 1, 15, 216, 0 } };
	constexpr Sample format_2_sample{ "versionlib-1-8-86-0.bin", REL::database::format_2, { 1, 8, 86, 0 } };
	constexpr double sample_cold_target = 1.2;    // format 5 against reading the file
	constexpr double sample_lookup_target = 1.5;  // format-5 id2offset against a plain array index

	[[noreturn]] void give_up(std::string_view a_what)
	{
		std::fprintf(stderr, "load benchmark: %.*s\n", static_cast<int>(a_what.size()), a_what.data());
		std::exit(EXIT_FAILURE);
	}

	std::wstring widen(std::string_view a_text)
	{
		// Each char becomes one wchar_t with no code page conversion, which is right for ASCII
		// text; paths passed through here have to be ASCII.
		return { a_text.begin(), a_text.end() };
	}

	std::string library_path(std::size_t a_count)
	{
		// A relative name: the parent that writes the file and the children that load it must
		// share a working directory.
		return fmt::format("library-{}.bin", a_count);
	}

	void write_library(std::size_t a_count)
	{
		const auto    bytes = bench::realistic_library(a_count, bench::version_for(a_count));
		std::ofstream out{ library_path(a_count), std::ios::binary | std::ios::trunc };
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		// A failed open ends here as well, since it leaves the stream in its failed state.
		if (!out) {
			give_up("cannot write the library file");
		}
	}

	// A load that left anything but the whole table in ID order measured nothing.
	void check_table(const REL::IDDatabase& a_database, std::size_t a_count)
	{
		const auto table = a_database.table();
		if (table.size() != a_count || !std::ranges::is_sorted(table, {}, &entry_t::id)) {
			give_up("the load did not leave the sorted table");
		}
	}

	// Cold or warm, as the mapping's existence decides.
	double timed_load(std::size_t a_count)
	{
		REL::IDDatabase database;
		const auto      path = widen(library_path(a_count));
		const auto      start = bench::now_ns();
		database.load_file(path, bench::version_for(a_count));
		// The clock stops before check_table, whose walk over the whole table would otherwise
		// count as load time.
		const auto elapsed = bench::now_ns() - start;
		check_table(database, a_count);
		return static_cast<double>(elapsed);
	}

	const Sample& sample_of_format(std::uint32_t a_format)
	{
		// Any value other than format_5 selects the format-2 file.
		return a_format == REL::database::format_5 ? format_5_sample : format_2_sample;
	}

	void check_loaded(const REL::IDDatabase& a_database)
	{
		// Format 5 fills slots that are indexed by ID, so there is no order to check; format 2
		// leaves a table of entries, which must be in ID order.
		const auto loaded = a_database.format() == REL::database::format_5 ? !a_database.slots().empty() :
																			 !a_database.table().empty() && std::ranges::is_sorted(a_database.table(), {}, &entry_t::id);
		if (!loaded) {
			give_up("the load of a real file left no table");
		}
	}

	double timed_sample_load(std::uint32_t a_format, const std::string& a_path)
	{
		REL::IDDatabase database{ a_format };
		const auto      start = bench::now_ns();
		database.load_file(widen(a_path), sample_of_format(a_format).game_version);
		const auto elapsed = bench::now_ns() - start;
		check_loaded(database);
		return static_cast<double>(elapsed);
	}

	// Owns pages committed straight from the system, past the heap. Windows supplies the physical
	// pages at first touch, so a timing that creates and fills a block includes that cost. Copying
	// is off because two owners would release the same block.
	class Committed
	{
	public:
		explicit Committed(std::size_t a_size) :
			_block(::VirtualAlloc(nullptr, a_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))
		{
			if (!_block) {
				give_up("cannot commit memory");
			}
		}
		Committed(const Committed&) = delete;
		Committed& operator=(const Committed&) = delete;
		// MEM_RELEASE demands a size of 0 and gives back the whole reservation.
		~Committed() { ::VirtualFree(_block, 0, MEM_RELEASE); }

		[[nodiscard]] void* get() const noexcept { return _block; }

	private:
		void* _block;
	};

	// A page-file-backed section and its view: the memory the shared table must live in.
	class Section
	{
	public:
		// The size goes in as two 32-bit halves: 0x100000010 becomes 1 and 0x10.
		// CreateFileMappingW reports failure with null, in which case no view is tried and the one
		// check below covers both calls.
		explicit Section(std::size_t a_size) :
			_handle(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(std::uint64_t{ a_size } >> 32),
				static_cast<DWORD>(a_size), nullptr)),
			_view(_handle.get() ? ::MapViewOfFile(_handle.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, a_size) : nullptr)
		{
			if (!_view) {
				give_up("cannot map a section");
			}
		}
		Section(const Section&) = delete;
		Section& operator=(const Section&) = delete;
		// The view goes first; the handle's own destructor runs after this body.
		~Section() { ::UnmapViewOfFile(_view); }

		[[nodiscard]] void* get() const noexcept { return _view; }

	private:
		// Must stay declared before _view: members are initialized in this order, and the view is
		// mapped from this handle.
		support::UniqueHandle _handle;
		void*                 _view;
	};

	// Reads the whole file into fresh pages and drops them on return, so a caller's timing covers
	// opening, committing, reading and releasing.
	void read_library(const std::wstring& a_path)
	{
		const support::UniqueHandle file{ ::CreateFileW(a_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
			OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr) };

		LARGE_INTEGER size{};
		if (!file.valid() || !::GetFileSizeEx(file.get(), &size)) {
			give_up("cannot open the library file");
		}
		// An empty file ends the program here, because VirtualAlloc refuses a size of 0.
		const Committed bytes{ static_cast<std::size_t>(size.QuadPart) };
		DWORD           read = 0;
		// The file is read with a single call, whose length is 32 bits. For a file of 4 GiB or
		// more the cast drops the upper bits, the count read then differs from the size, and the
		// program gives up.
		if (!::ReadFile(file.get(), bytes.get(), static_cast<DWORD>(size.QuadPart), &read, nullptr) || read != size.QuadPart) {
			give_up("cannot read the library file");
		}
	}

	// What any load must do: read the file into memory and write the table's bytes into
	// memory that was just committed; Memory is private memory (the floor) or a section.
	template <class Memory>
	double timed_floor(const std::wstring& a_path, std::size_t a_count)
	{
		// The clock starts before the memory exists, so that committing or mapping it counts, as
		// it does in a load.
		const auto start = bench::now_ns();
		read_library(a_path);
		const Memory table{ a_count * sizeof(entry_t) };
		auto* const  entries = static_cast<entry_t*>(table.get());
		for (std::size_t i = 0; i < a_count; ++i) {
			// The values do not matter; the writes do, as they touch the table's pages for the
			// first time.
			entries[i] = { i, i };
		}
		// The time is taken before the table's destructor runs, so releasing the table is not part
		// of the floor.
		return static_cast<double>(bench::now_ns() - start);
	}

	// The process's private memory: committed private bytes on Windows; under Wine, the
	// resident anonymous memory, which leaves out the section (Wine backs it by a file).
	std::size_t private_bytes()
	{
		// Zeroed first, so that a failed query yields 0 and not stray bytes.
		PROCESS_MEMORY_COUNTERS_EX counters{};
		counters.cb = sizeof(counters);
		::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof(counters));
		return std::max<std::size_t>(counters.PrivateUsage, counters.PagefileUsage);
	}

	// Private memory while a cold load runs, sampled by a second thread, and the most the
	// load held from the heap; both beyond what the process held before.
	void print_load_memory(std::size_t a_count)
	{
		// The load runs on this thread while the sampler polls without a pause; the atomics carry
		// the figures between the two.
		std::atomic<bool>        done{ false };
		std::atomic<std::size_t> samples{ 0 };
		std::atomic<std::size_t> highest{ 0 };
		std::thread              sampler{ [&] {
			while (!done.load()) {
				// Only the sampler writes this value, so the separate load and store cannot lose
				// an update.
				highest.store(std::max(highest.load(), private_bytes()));
				samples.fetch_add(1);
			}
		} };
		// Waits for the first sample, so that what starting the thread costs falls into the
		// baseline and not into the load.
		while (samples.load() == 0) {}

		REL::IDDatabase database;
		const auto      path = widen(library_path(a_count));
		// Taken after the database object and the path exist, so that neither counts as memory of
		// the load. The highest sample so far is included, as the process may have held more a
		// moment ago.
		const auto      baseline = std::max(highest.load(), private_bytes());
		const auto      heap_baseline = bench::heap_bytes();
		// The peak restarts right before the load; otherwise an earlier, higher peak could pass
		// for the load's own.
		bench::reset_heap_peak();
		database.load_file(path, bench::version_for(a_count));
		const auto heap_peak = bench::heap_peak_bytes() - heap_baseline;
		done.store(true);
		// Joining before the highest sample is read makes sure that the sampler's last store is in
		// it.
		sampler.join();
		check_table(database, a_count);
		const auto peak = highest.load();
		// The baseline may come from this thread's own reading, which is not stored among the
		// samples, so the peak can lie below it; the unsigned difference would then wrap to a huge
		// number. The order of the three numbers is the one measure_memory parses.
		std::printf("%zu %zu %zu\n", peak > baseline ? peak - baseline : 0, heap_peak, samples.load());
	}

	struct Figure
	{
		std::string name;
		double      value;
		std::string unit;
	};

	// Collects the results in the order they are added and writes them out at the end of a run.
	class Figures
	{
	public:
		// Hands the value back, so that a caller can record a figure and go on computing with it
		// in one expression.
		double add(std::string a_name, double a_value, std::string a_unit)
		{
			_figures.push_back({ std::move(a_name), a_value, std::move(a_unit) });
			return a_value;
		}

		void write(const std::string& a_path) const
		{
			std::ofstream out{ a_path, std::ios::trunc };
			for (const auto& figure : _figures) {
				// Six significant digits; a figure without a unit leaves a space at the end of its
				// line.
				out << fmt::format("{} {:.6g} {}\n", figure.name, figure.value, figure.unit);
			}
		}

	private:
		std::vector<Figure> _figures;
	};

	std::vector<std::wstring> child_arguments(std::string_view a_mode, std::size_t a_count)
	{
		// With the program's name this makes the three arguments that main expects of a
		// generated-file child.
		return { widen(a_mode), std::to_wstring(a_count) };
	}

	double timed_read(const std::wstring& a_path)
	{
		const auto start = bench::now_ns();
		read_library(a_path);
		return static_cast<double>(bench::now_ns() - start);
	}

	const char* verdict(bool a_met) { return a_met ? "met" : "MISSED"; }

	double per_entry(double a_ns, std::size_t a_count)
	{
		return a_ns / static_cast<double>(a_count);
	}

	// Medians over the repetitions, in nanoseconds, although the figures file lists them in
	// milliseconds.
	struct SizeResult
	{
		std::size_t count;
		double      cold_ns;
		double      floor_ns;
		double      section_floor_ns;
	};

	// Writes each run and the median in milliseconds but returns the median in nanoseconds:
	// 2,500,000 ns is recorded as 2.5 and comes back as 2,500,000.
	double record(Figures& a_figures, std::string_view a_name, const std::vector<double>& a_samples)
	{
		for (std::size_t i = 0; i < a_samples.size(); ++i) {
			a_figures.add(fmt::format("{}_run{}", a_name, i), a_samples[i] / ns_per_ms, "ms");
		}
		return a_figures.add(fmt::format("{}_median", a_name), bench::median(a_samples) / ns_per_ms, "ms") * ns_per_ms;
	}

	// Puts the entry count into the name: cold_load and 1000000 give cold_load_1000000_run0 and so
	// on, up to cold_load_1000000_median.
	double record(Figures& a_figures, std::string_view a_name, std::size_t a_count, const std::vector<double>& a_samples)
	{
		return record(a_figures, fmt::format("{}_{}", a_name, a_count), a_samples);
	}

	// Cold loads and the floors alternate, so that all meet the machine in the same state.
	SizeResult measure_size(Figures& a_figures, std::size_t a_count)
	{
		std::vector<double> cold;
		std::vector<double> floor;
		std::vector<double> section_floor;
		for (std::size_t i = 0; i < repetitions; ++i) {
			// Stays cold only while no process holds the mapping, so this must not run while the
			// holder of measure_warm is alive.
			cold.push_back(bench::run_self_for_number(child_arguments("cold", a_count)));
			floor.push_back(bench::run_self_for_number(child_arguments("floor", a_count)));
			section_floor.push_back(bench::run_self_for_number(child_arguments("section-floor", a_count)));
		}
		// A braced list is evaluated from left to right, which fixes the order of these figures in
		// the file.
		const SizeResult result{ a_count, record(a_figures, "cold_load", a_count, cold), record(a_figures, "floor", a_count, floor),
			record(a_figures, "section_floor", a_count, section_floor) };
		a_figures.add(fmt::format("cold_load_{}_per_entry", a_count), per_entry(result.cold_ns, a_count), "ns");
		return result;
	}

	void write_scaling(const std::string& a_path, const std::vector<SizeResult>& a_results, double a_fixed_ns)
	{
		std::ofstream out{ a_path, std::ios::trunc };
		out << "# entries, ns per entry: cold load, floor, floor in a section, cold load net of a one-entry load\n";
		for (const auto& result : a_results) {
			// The last column takes the one-entry load off before dividing: 10 ms for 1,000,000
			// entries with a fixed cost of 2 ms gives 10 ns per entry and 8 ns net.
			out << fmt::format("{} {:.4f} {:.4f} {:.4f} {:.4f}\n", result.count, per_entry(result.cold_ns, result.count), per_entry(result.floor_ns, result.count),
				per_entry(result.section_floor_ns, result.count), per_entry(result.cold_ns - a_fixed_ns, result.count));
		}
	}

	// The target holds for the time per entry as measured; beside it, the same net of what
	// a load of one entry costs, which shows how much of the spread that fixed part makes.
	bool report_scaling(const std::vector<SizeResult>& a_results, double a_fixed_ns)
	{
		double sum = 0;
		double net_sum = 0;
		for (const auto& result : a_results) {
			// Each size weighs the same in the mean, however many entries it has, so a small size
			// with a high cost per entry pulls it up noticeably.
			sum += per_entry(result.cold_ns, result.count);
			net_sum += per_entry(result.cold_ns - a_fixed_ns, result.count);
		}
		const auto size = static_cast<double>(a_results.size());
		const auto mean = sum / size;
		const auto net_mean = net_sum / size;
		bool       met = true;
		for (const auto& result : a_results) {
			// A share of the mean: 12 ns against a mean of 10 ns is 0.2, printed as +20% and
			// within the tolerance of 0.30.
			const auto deviation = per_entry(result.cold_ns, result.count) / mean - 1;
			const auto net_deviation = per_entry(result.cold_ns - a_fixed_ns, result.count) / net_mean - 1;
			// One size outside the tolerance fails the whole target, yet the loop goes on so that
			// each size is printed. The net deviation has no say in it.
			met = met && std::abs(deviation) <= scaling_tolerance;
			fmt::print("  {:>9} entries: {:8.3f} ms cold, {:6.2f} ns per entry ({:+4.0f}% of the mean), net of the fixed cost {:6.2f} ({:+4.0f}%); floor {:6.2f}, in a section {:6.2f}\n",
				result.count, result.cold_ns / ns_per_ms, per_entry(result.cold_ns, result.count), deviation * 100,
				per_entry(result.cold_ns - a_fixed_ns, result.count), net_deviation * 100, per_entry(result.floor_ns, result.count),
				per_entry(result.section_floor_ns, result.count));
		}
		fmt::print("scaling: time per entry within +-{:.0f}% of its mean across the sizes: {}; the fixed cost of a load (one entry) is {:.3f} ms\n",
			scaling_tolerance * 100, verdict(met), a_fixed_ns / ns_per_ms);
		return met;
	}

	// Keeps the worst of the runs, not their median, because a peak that shows up once is still a
	// peak. Returns the larger of the two measures in bytes: sampling can miss a short peak, while
	// the heap count sees only what came from operator new.
	double measure_memory(Figures& a_figures)
	{
		double sampled = 0;
		double heap = 0;
		for (std::size_t i = 0; i < memory_repetitions; ++i) {
			const auto  text = bench::run_self(child_arguments("memory", main_size));
			std::size_t child_private_bytes = 0;
			std::size_t child_heap_bytes = 0;
			std::size_t samples = 0;
			if (std::sscanf(text.c_str(), "%zu %zu %zu", &child_private_bytes, &child_heap_bytes, &samples) != 3) {
				give_up("the memory child printed no figures");
			}
			sampled = std::max(sampled, static_cast<double>(child_private_bytes));
			heap = std::max(heap, static_cast<double>(child_heap_bytes));
			// The number of samples tells how closely the load was watched; few samples make the
			// sampled peak a weak figure.
			a_figures.add(fmt::format("load_private_samples_run{}", i), static_cast<double>(samples), "");
		}
		a_figures.add("load_private_peak_sampled", sampled / 1024, "KiB");
		a_figures.add("load_heap_peak", heap / 1024, "KiB");
		return std::max(sampled, heap);
	}

	// The holder's table serves the lookups; random IDs of the table, so that every
	// search runs its full depth and the cache sees a game's scattered lookups.
	double measure_lookups(Figures& a_figures, const REL::IDDatabase& a_database)
	{
		const auto                                 table = a_database.table();
		std::mt19937                               random{ lookup_seed };
		// Both ends are included, hence the - 1. The table must not be empty, or the upper end
		// would wrap around.
		std::uniform_int_distribution<std::size_t> pick{ 0, table.size() - 1 };
		std::vector<std::uint64_t>                 ids(lookup_count);
		for (auto& id : ids) {
			// The IDs are drawn before any timing, so that the generator's cost stays out of the
			// lookups.
			id = table[pick(random)].id;
		}
		std::vector<double> per_lookup;
		std::uint64_t       sum = 0;
		for (std::size_t i = 0; i < repetitions; ++i) {
			const auto start = bench::now_ns();
			for (const auto id : ids) {
				sum += a_database.id2offset(id);
			}
			per_lookup.push_back(static_cast<double>(bench::now_ns() - start) / static_cast<double>(lookup_count));
		}
		// Recording the sum makes the lookups' results count, so that the compiler cannot drop the
		// loop. The remainder has at most three digits, which the file's six-digit format shows
		// exactly.
		a_figures.add("id2offset_checksum", static_cast<double>(sum % 1000), "");
		return a_figures.add("id2offset_median", bench::median(per_lookup), "ns");
	}

	struct WarmResult
	{
		double load_ns;
		double lookup_ns;
	};

	// The holder keeps the mapping alive, as the first plug-in to load does, while children
	// load; its table then serves the lookups.
	WarmResult measure_warm(Figures& a_figures)
	{
		REL::IDDatabase holder;
		// Has to come before the first child starts, and the holder has to outlive the last one;
		// otherwise the children would do cold loads.
		holder.load_file(widen(library_path(main_size)), bench::version_for(main_size));
		std::vector<double> warm;
		for (std::size_t i = 0; i < repetitions; ++i) {
			warm.push_back(bench::run_self_for_number(child_arguments("warm", main_size)));
		}
		// The warm figures are recorded first, then the lookups run while the holder still has its
		// table.
		return { record(a_figures, "warm_load", main_size, warm), measure_lookups(a_figures, holder) };
	}

	void report_loads(Figures& a_figures, const SizeResult& a_main, double a_warm_ns)
	{
		const auto cold_ratio = a_figures.add("cold_over_floor", a_main.cold_ns / a_main.floor_ns, "");
		// Judged against the same cold target as the plain floor, so the console shows two
		// verdicts for one load.
		const auto section_ratio = a_figures.add("cold_over_section_floor", a_main.cold_ns / a_main.section_floor_ns, "");
		const auto warm_ratio = a_figures.add("warm_over_cold", a_warm_ns / a_main.cold_ns, "");
		fmt::print("cold load, {} entries: {:.3f} ms against a floor of {:.3f} ms: {:.2f}x (target <= {}x): {}\n",
			main_size, a_main.cold_ns / ns_per_ms, a_main.floor_ns / ns_per_ms, cold_ratio, cold_target, verdict(cold_ratio <= cold_target));
		fmt::print("  the same floor with the table in a page-file-backed section, as the shared table must be: {:.3f} ms, {:.2f}x the first; the load is {:.2f}x that: {}\n",
			a_main.section_floor_ns / ns_per_ms, a_main.section_floor_ns / a_main.floor_ns, section_ratio, verdict(section_ratio <= cold_target));
		fmt::print("warm load, {} entries: {:.3f} ms, {:.1f}% of the cold load (target <= {:.0f}%): {}\n",
			main_size, a_warm_ns / ns_per_ms, warm_ratio * 100, warm_target * 100, verdict(warm_ratio <= warm_target));
	}

	std::string sample_path(const std::string& a_folder, const Sample& a_sample)
	{
		return fmt::format("{}/{}", a_folder, a_sample.file);
	}

	// The floor of a format-2 file writes a table of as many entries as the file has.
	std::uint32_t entry_count_of(const std::string& a_path)
	{
		REL::database::istream_t in{ REL::open_library_file(widen(a_path)) };
		REL::database::header_t  header;
		// Reads no further than the header, which is enough for the count.
		header.read(in, REL::database::format_2);
		return header.entry_count;
	}

	std::vector<std::wstring> sample_arguments(std::string_view a_mode, const std::string& a_path, std::uint64_t a_value)
	{
		// Mode, number, path: main reads them back by position, and the number's meaning depends
		// on the mode.
		return { widen(a_mode), std::to_wstring(a_value), widen(a_path) };
	}

	// Cold loads of a real file and its floors alternate, as for the generated files: the
	// median of each, the cold load first.
	std::vector<double> measure_sample(Figures& a_figures, const std::string& a_path, const Sample& a_sample, std::initializer_list<std::string_view> a_floor_modes, std::uint64_t a_floor_value)
	{
		// Row 0 holds the cold loads, row 1 + n the n-th floor mode.
		std::vector<std::vector<double>> runs(1 + a_floor_modes.size());
		for (std::size_t i = 0; i < repetitions; ++i) {
			// For a cold load the number is the file's format; for the floors it is the caller's
			// value, an entry count or a 0 that goes unread.
			runs[0].push_back(bench::run_self_for_number(sample_arguments("sample-cold", a_path, a_sample.format)));
			for (std::size_t floor = 0; floor < a_floor_modes.size(); ++floor) {
				runs[1 + floor].push_back(bench::run_self_for_number(sample_arguments(a_floor_modes.begin()[floor], a_path, a_floor_value)));
			}
		}
		const auto          name = fmt::format("sample_v{}", a_sample.format);
		std::vector<double> medians{ record(a_figures, name + "_cold_load", runs[0]) };
		for (std::size_t floor = 0; floor < a_floor_modes.size(); ++floor) {
			// The mode's name becomes part of the figure's name, so renaming a mode renames its
			// figures too.
			medians.push_back(record(a_figures, fmt::format("{}_{}", name, a_floor_modes.begin()[floor]), runs[1 + floor]));
		}
		return medians;
	}

	// The sum is kept in a local, so that no store of the loop can touch what a lookup reads.
	template <class Lookup>
	double time_lookups(const std::vector<std::uint64_t>& a_ids, std::uint64_t& a_sum, Lookup a_lookup)
	{
		std::uint64_t sum = 0;
		const auto    start = bench::now_ns();
		for (const auto id : a_ids) {
			sum += a_lookup(id);
		}
		const auto elapsed = bench::now_ns() - start;
		// Added to the caller's sum once the clock has stopped; it keeps the lookups from being
		// optimized away.
		a_sum += sum;
		return static_cast<double>(elapsed) / static_cast<double>(a_ids.size());
	}

	// Random IDs that the file has, looked up through id2offset and straight from the
	// same slots; the two ways alternate.
	std::pair<double, double> measure_format_5_lookups(Figures& a_figures, const std::string& a_path)
	{
		REL::IDDatabase holder{ REL::database::format_5 };
		holder.load_file(widen(a_path), format_5_sample.game_version);
		const auto* const          slots = holder.slots().data();
		std::vector<std::uint64_t> present;
		for (std::uint64_t id = 0; id < holder.slots().size(); ++id) {
			// A slot of 0 counts as an ID the file does not have, so such IDs are left out of the
			// draw.
			if (slots[id] != 0) {
				present.push_back(id);
			}
		}
		std::mt19937                               random{ lookup_seed };
		// Needs at least one ID present, since the upper end is the count less one.
		std::uniform_int_distribution<std::size_t> pick{ 0, present.size() - 1 };
		std::vector<std::uint64_t>                 ids(lookup_count);
		for (auto& id : ids) {
			id = present[pick(random)];
		}

		std::vector<double> via_database;
		std::vector<double> via_array;
		std::uint64_t       sum = 0;
		for (std::size_t i = 0; i < repetitions; ++i) {
			via_database.push_back(time_lookups(ids, sum, [&](std::uint64_t a_id) { return holder.id2offset(a_id); }));
			// The comparison reads the slot with no check at all. That holds because the IDs were
			// collected from indexes below slots().size().
			via_array.push_back(time_lookups(ids, sum, [&](std::uint64_t a_id) { return std::uint64_t{ slots[a_id] }; }));
		}
		a_figures.add("sample_v5_lookup_checksum", static_cast<double>(sum % 1000), "");
		return { a_figures.add("sample_v5_id2offset_median", bench::median(via_database), "ns"), a_figures.add("sample_v5_array_index_median", bench::median(via_array), "ns") };
	}

	void report_samples(Figures& a_figures, const std::string& a_folder)
	{
		const auto path5 = sample_path(a_folder, format_5_sample);
		const auto path2 = sample_path(a_folder, format_2_sample);
		// One absent file skips both formats, but the run goes on and still writes the figures it
		// has.
		if (::GetFileAttributesW(widen(path5).c_str()) == INVALID_FILE_ATTRIBUTES || ::GetFileAttributesW(widen(path2).c_str()) == INVALID_FILE_ATTRIBUTES) {
			fmt::print("real files: not measured, the address-library samples are not in {}\n", a_folder);
			return;
		}
		// The value 0 only fills the number's place, since sample-read uses nothing but the path.
		const auto format5 = measure_sample(a_figures, path5, format_5_sample, { "sample-read" }, 0);
		const auto format2 = measure_sample(a_figures, path2, format_2_sample, { "sample-floor", "sample-section-floor" }, entry_count_of(path2));
		// The positions follow the order of the modes passed above, with the cold load in front;
		// reordering the modes would swap the floors unnoticed.
		const auto cold5 = format5[0], read5 = format5[1];
		const auto cold2 = format2[0], floor2 = format2[1], section_floor2 = format2[2];
		const auto [lookup, index] = measure_format_5_lookups(a_figures, path5);
		const auto ratio5 = a_figures.add("sample_v5_cold_over_read", cold5 / read5, "");
		const auto ratio2 = a_figures.add("sample_v2_cold_over_floor", cold2 / floor2, "");
		const auto lookup_ratio = a_figures.add("sample_v5_id2offset_over_array_index", lookup / index, "");
		fmt::print("cold load, real 1.15.216 file (format 5): {:.3f} ms against reading the file into memory, {:.3f} ms: {:.2f}x (target <= {}x): {}\n",
			cold5 / ns_per_ms, read5 / ns_per_ms, ratio5, sample_cold_target, verdict(ratio5 <= sample_cold_target));
		fmt::print("id2offset, real 1.15.216 file (format 5): {:.2f} ns against a plain array index, {:.2f} ns: {:.2f}x (target <= {}x): {}\n",
			lookup, index, lookup_ratio, sample_lookup_target, verdict(lookup_ratio <= sample_lookup_target));
		const auto section_ratio2 = a_figures.add("sample_v2_cold_over_section_floor", cold2 / section_floor2, "");
		fmt::print("cold load, real 1.8.86 file (format 2): {:.3f} ms against a floor of {:.3f} ms: {:.2f}x (target <= {}x): {}\n",
			cold2 / ns_per_ms, floor2 / ns_per_ms, ratio2, cold_target, verdict(ratio2 <= cold_target));
		fmt::print("  the same floor with the table in a page-file-backed section: {:.3f} ms; the load is {:.2f}x that\n", section_floor2 / ns_per_ms, section_ratio2);
	}

	int run(const std::string& a_figures_path, const std::string& a_scaling_path, const std::string& a_samples)
	{
		// The children load these files by name, so all of them have to exist before the first
		// measurement.
		for (const auto count : sizes) {
			write_library(count);
		}
		write_library(fixed_cost_size);

		Figures                 figures;
		std::vector<SizeResult> results;
		for (const auto count : sizes) {
			results.push_back(measure_size(figures, count));
		}
		// Measured like the other sizes but kept out of the results, so that the one-entry load
		// does not distort the mean in report_scaling.
		const auto fixed = measure_size(figures, fixed_cost_size).cold_ns;
		// These children must load cold; at this point no holder keeps the mapping alive.
		const auto memory = measure_memory(figures);
		const auto warm = measure_warm(figures);

		report_loads(figures, *std::ranges::find(results, main_size, &SizeResult::count), warm.load_ns);
		figures.add("scaling_met", report_scaling(results, fixed) ? 1 : 0, "");
		fmt::print("memory: private memory of a cold load beyond the mapping, peak {:.1f} KiB (target <= {:.0f} KiB): {}\n",
			memory / 1024, memory_target / 1024, verdict(memory <= memory_target));
		fmt::print("id2offset on {} entries: {:.1f} ns per lookup (median)\n", main_size, warm.lookup_ns);
		report_samples(figures, a_samples);
		figures.write(a_figures_path);
		write_scaling(a_scaling_path, results, fixed);
		// A missed target shows in the printed verdicts and does not make the run fail.
		return EXIT_SUCCESS;
	}

	std::size_t count_argument(const char* a_text)
	{
		// Text that does not start with a number gives 0.
		return static_cast<std::size_t>(std::strtoull(a_text, nullptr, 10));
	}
}

// One program plays both parts: as run it drives the benchmark, and in the other modes it is a
// child that makes one measurement. A child's standard output carries its figures back to the
// parent, so nothing else may be printed there; errors go to stderr.
int main(int a_argc, char** a_argv)
{
	constexpr int          child_argc = 3;
	constexpr int          sample_child_argc = 4;  // mode, a number, the path
	const std::string_view mode = a_argc > 1 ? a_argv[1] : "";
	// Both modes run the same code. What makes a load warm is the holder in the parent, so warm
	// started by hand with no holder is a cold load.
	if (a_argc == child_argc && (mode == "cold" || mode == "warm")) {
		std::printf("%.0f\n", timed_load(count_argument(a_argv[2])));
	} else if (a_argc == child_argc && mode == "floor") {
		// The count appears twice: once to name the file to read, once for the number of entries
		// to write.
		std::printf("%.0f\n", timed_floor<Committed>(widen(library_path(count_argument(a_argv[2]))), count_argument(a_argv[2])));
	} else if (a_argc == child_argc && mode == "section-floor") {
		std::printf("%.0f\n", timed_floor<Section>(widen(library_path(count_argument(a_argv[2]))), count_argument(a_argv[2])));
	} else if (a_argc == child_argc && mode == "memory") {
		print_load_memory(count_argument(a_argv[2]));
	} else if (a_argc == sample_child_argc && mode == "sample-cold") {
		// The number is the format here, and it also selects the game version passed to the load.
		std::printf("%.0f\n", timed_sample_load(static_cast<std::uint32_t>(count_argument(a_argv[2])), a_argv[3]));
	} else if (a_argc == sample_child_argc && mode == "sample-read") {
		std::printf("%.0f\n", timed_read(widen(a_argv[3])));
	} else if (a_argc == sample_child_argc && mode == "sample-floor") {
		// The number is the entry count that the parent read from the file's header.
		std::printf("%.0f\n", timed_floor<Committed>(widen(a_argv[3]), count_argument(a_argv[2])));
	} else if (a_argc == sample_child_argc && mode == "sample-section-floor") {
		std::printf("%.0f\n", timed_floor<Section>(widen(a_argv[3]), count_argument(a_argv[2])));
	} else if (a_argc == child_argc + 2 && mode == "run") {
		// Five arguments in all: the program, the mode, the figures path, the scaling path and the
		// samples folder.
		return run(a_argv[2], a_argv[3], a_argv[4]);
	} else {
		std::fprintf(stderr, "usage: load_bench run FIGURES SCALING SAMPLES\n");
		return EXIT_FAILURE;
	}
	return EXIT_SUCCESS;
}
