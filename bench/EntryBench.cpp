// The load entry's fixed cost: the plug-in's SFSEPlugin_Load on a library of three entries,
// in a fresh process for each run, cold (the first module to load the library) and as a
// second module (which finds the shared table in place); its steps, as SFSE::Init takes
// them, through the framework's own functions; and beside them the floor, the system calls
// that no load entry can avoid. This program stands in for the game: its version resource
// is the game's, its folder holds the address library, and it hosts the plug-in.
#include <windows.h>

#include <shlobj.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "RunSelf.h"
#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "SFSE/Interfaces.h"
#include "SFSE/PluginVersionRecord.h"
#include "Timing.h"
#include "support/UniqueHandle.h"
#include "addresslib/Encoder.h"

// The steps run as this program's own module, which the framework reads its identity from.
extern "C"
{
	__declspec(dllexport) constinit SFSE::PluginVersionRecord SFSEPlugin_Version{
		.data_version = SFSE::PluginVersionRecord::current_data_version,
		.plugin_version = 0x01000000,
		.name = "EntryBench",
		.author = "",
		.address_independence = SFSE::PluginVersionRecord::address_independence_bits::address_library_format_2,
		.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::layout_1_14_70,
		.compatible_versions = {},
		.extender_version_required = 0,
		.reserved_non_breaking = 0,
		.reserved_breaking = 0,
	};
}

namespace
{
	namespace fs = std::filesystem;
	using REL::database::entry_t;

	constexpr std::size_t  repetitions = 9;
	constexpr double       target = 1.5;
	constexpr double       ns_per_ms = 1e6;
	constexpr REL::Version game_version{ 1, 14, 74, 0 };  // this program's version resource
	constexpr entry_t      library_entries[] = { { 129187, 0x1000 }, { 865059, 0x2000 }, { 900000, 0x3000 } };
	constexpr char         game_folder[] = "entry-game";
	constexpr char         second_copy[] = "second-module.dll";
	constexpr char         floor_name[] = "EntryBench-Floor";
	constexpr char         log_line[] = "[00:00:00.000] [ 42  ] [I] EntryBench v1.0.0.0\r\n";

	[[noreturn]] void give_up(std::string_view a_what)
	{
		std::fprintf(stderr, "entry benchmark: %.*s\n", static_cast<int>(a_what.size()), a_what.data());
		std::exit(EXIT_FAILURE);
	}

	std::wstring widen(std::string_view a_text)
	{
		return { a_text.begin(), a_text.end() };
	}

	// The store build's file: no Steam module is loaded.
	fs::path library_path()
	{
		return fs::path{ "Data" } / "SFSE" / "Plugins" / ("versionlib-" + game_version.to_text("-") + "-1.bin");
	}

	// The host: every record it has, and 16 bytes of its branch pool for each module.
	namespace host
	{
		std::array<std::byte, 64> branch_pool{};
		std::size_t               pool_used = 0;
		std::uint64_t             first_query_ns = 0;

		SFSE::PluginHandle get_plugin_handle()
		{
			if (first_query_ns == 0) {
				first_query_ns = bench::now_ns();
			}
			return 7;
		}

		bool register_listener(SFSE::PluginHandle, const char*, SFSE::MessagingInterface::EventCallback*) { return true; }

		void* allocate_branch_memory(SFSE::PluginHandle, std::uint64_t a_size)
		{
			if (pool_used + a_size > branch_pool.size()) {
				return nullptr;
			}
			const auto block = branch_pool.data() + pool_used;
			pool_used += static_cast<std::size_t>(a_size);
			return block;
		}

		const SFSE::MessagingInterface  messaging{ 1, &register_listener };
		const SFSE::TrampolineInterface trampoline{ 1, &allocate_branch_memory };
		const SFSE::MenuInterface       menu{ 2 };
		const SFSE::TaskInterface       task{ 1 };

		void* query_interface(std::uint32_t a_id)
		{
			switch (a_id) {
			case SFSE::MessagingInterface::id:
				return const_cast<SFSE::MessagingInterface*>(&messaging);
			case SFSE::TrampolineInterface::id:
				return const_cast<SFSE::TrampolineInterface*>(&trampoline);
			case SFSE::MenuInterface::id:
				return const_cast<SFSE::MenuInterface*>(&menu);
			case SFSE::TaskInterface::id:
				return const_cast<SFSE::TaskInterface*>(&task);
			default:
				return nullptr;
			}
		}

		const SFSE::LoadInterface load_interface{ {}, &query_interface, &get_plugin_handle };
	}

	using load_entry_t = bool (*)(const SFSE::LoadInterface*);

	load_entry_t load_plugin(const std::wstring& a_path)
	{
		const auto module = ::LoadLibraryW(a_path.c_str());
		const auto entry = module ? reinterpret_cast<load_entry_t>(reinterpret_cast<void*>(::GetProcAddress(module, "SFSEPlugin_Load"))) : nullptr;
		if (!entry) {
			give_up("cannot load the plug-in");
		}
		return entry;
	}

	double timed_entry(load_entry_t a_entry)
	{
		const auto start = bench::now_ns();
		if (!a_entry(&host::load_interface)) {
			give_up("the plug-in's load entry refused");
		}
		return static_cast<double>(bench::now_ns() - start);
	}

	// The whole entry of the plug-in; as a second module, after a copy of it has loaded.
	double whole_entry(const std::wstring& a_plugin, bool a_second)
	{
		if (a_second) {
			(void)timed_entry(load_plugin(widen(second_copy)));
		}
		return timed_entry(load_plugin(a_plugin));
	}

	void on_message(SFSE::MessagingInterface::Message*) {}

	template <class Step>
	double timed(Step a_step)
	{
		const auto start = bench::now_ns();
		a_step();
		return static_cast<double>(bench::now_ns() - start);
	}

	// The entry's steps in SFSE::Init's order, as this program's module; the first host
	// query splits Init's own part in two. Prints the module descriptor, the library's
	// location, the whole database load, the identity with the log setup and the first
	// line, the host queries, then the trampoline and listener.
	void print_steps(const std::wstring& a_plugin, bool a_second)
	{
		if (a_second) {
			(void)timed_entry(load_plugin(a_plugin));
		}
		const auto module = timed([] { (void)REL::game_module(); });
		const auto library = timed([] {
			REL::IDDatabase probe;
			(void)probe.addresslib_filename();
		});
		const auto database = timed([] { (void)REL::IDDatabase::instance(); });
		host::first_query_ns = 0;
		const auto init_start = bench::now_ns();
		SFSE::Init(&host::load_interface);
		const auto init_end = bench::now_ns();
		const auto rest = timed([] {
			SFSE::reserve_trampoline(16);
			(void)SFSE::register_listener("SFSE", on_message);
		});
		std::printf("%.0f %.0f %.0f %.0f %.0f %.0f\n", module, library, database, static_cast<double>(host::first_query_ns - init_start),
			static_cast<double>(init_end - host::first_query_ns), rest);
	}

	std::wstring log_folder()
	{
		wchar_t* documents = nullptr;
		if (::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents) != S_OK) {
			give_up("no Documents folder");
		}
		std::wstring folder = documents;
		::CoTaskMemFree(documents);
		return folder + L"\\My Games\\Starfield\\SFSE\\Logs";
	}

	struct FloorSteps
	{
		double read;
		double lock;
		double mapping;
		double documents;
		double log;
	};

	// What any load entry must ask of the system: open and read the library file, take
	// and give back the table's lock, create the table (or, as a second module, open it) and
	// its view, find the Documents folder, create the log file and write its first line. A
	// second module's floor finds the lock and the table made by a first module, made here
	// beforehand. The log stays open, as the entry leaves its own: it is closed at the end,
	// outside the time.
	FloorSteps floor_steps(bool a_second)
	{
		const auto                  mapping_name = widen(floor_name);
		const auto                  lock_name = mapping_name + L"-Lock";
		constexpr auto              size = sizeof(library_entries);
		const support::UniqueHandle first_lock{ a_second ? ::CreateMutexW(nullptr, FALSE, lock_name.c_str()) : nullptr };
		const support::UniqueHandle first_table{ a_second ? ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapping_name.c_str()) : nullptr };
		FloorSteps                  steps{};
		std::vector<std::byte>      bytes(4096);

		steps.read = timed([&] {
			const support::UniqueHandle file{ ::CreateFileW(library_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) };
			DWORD                       read = 0;
			if (!file.valid() || !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
				give_up("cannot read the library");
			}
		});
		steps.lock = timed([&] {
			const support::UniqueHandle lock{ ::CreateMutexW(nullptr, FALSE, lock_name.c_str()) };
			if (::WaitForSingleObject(lock.get(), INFINITE) != WAIT_OBJECT_0) {
				give_up("cannot take the lock");
			}
			::ReleaseMutex(lock.get());
		});
		support::UniqueHandle table;
		void*                 view = nullptr;
		steps.mapping = timed([&] {
			table.reset(a_second ? ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mapping_name.c_str()) :
								   ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapping_name.c_str()));
			view = table.valid() ? ::MapViewOfFile(table.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size) : nullptr;
			if (!view) {
				give_up("cannot map the table");
			}
			if (!a_second) {
				std::memcpy(view, library_entries, size);
			}
		});
		std::wstring folder;
		steps.documents = timed([&] { folder = log_folder(); });
		const auto            log_file = folder + L"\\EntryBenchFloor.log";
		support::UniqueHandle log;
		steps.log = timed([&] {
			log.reset(::CreateFileW(log_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
			DWORD written = 0;
			if (!log.valid() || !::WriteFile(log.get(), log_line, sizeof(log_line) - 1, &written, nullptr)) {
				give_up("cannot write the log file");
			}
		});
		::UnmapViewOfFile(view);
		return steps;
	}

	std::vector<double> numbers(const std::string& a_text)
	{
		std::vector<double> values;
		const char*         at = a_text.c_str();
		for (char* end = nullptr;; at = end) {
			const auto value = std::strtod(at, &end);
			if (end == at) {
				return values;
			}
			values.push_back(value);
		}
	}

	// Every run's figures of one kind, by position.
	class Runs
	{
	public:
		explicit Runs(std::size_t a_figures) :
			_runs(a_figures)
		{}

		void add(const std::vector<double>& a_figures)
		{
			if (a_figures.size() != _runs.size()) {
				give_up("a child printed the wrong number of figures");
			}
			for (std::size_t i = 0; i < a_figures.size(); ++i) {
				_runs[i].push_back(a_figures[i]);
			}
		}

		[[nodiscard]] double median(std::size_t a_figure) const { return bench::median(_runs[a_figure]); }

		// The median of each run's sum, a_left_out not counted.
		[[nodiscard]] double median_sum(std::size_t a_left_out = std::string::npos) const
		{
			std::vector<double> sums(_runs[0].size());
			for (std::size_t figure = 0; figure < _runs.size(); ++figure) {
				for (std::size_t i = 0; figure != a_left_out && i < sums.size(); ++i) {
					sums[i] += _runs[figure][i];
				}
			}
			return bench::median(sums);
		}

	private:
		std::vector<std::vector<double>> _runs;
	};

	struct Measured
	{
		Runs whole{ 1 };
		Runs steps{ 6 };
		Runs floor{ 5 };
	};

	// A child that runs after the logs are gone. Replacing a file that was written a moment
	// ago can cost milliseconds on a disk, which no game start meets: its log is from the
	// game's last session.
	std::vector<double> run_without_logs(std::string_view a_mode, std::string_view a_kind, const fs::path& a_plugin)
	{
		const fs::path folder{ log_folder() };
		for (const auto& log : { a_plugin.stem().wstring(), std::wstring{ L"EntryBench" }, std::wstring{ L"EntryBenchFloor" } }) {
			fs::remove(folder / (log + L".log"));
		}
		return numbers(bench::run_self({ widen(fmt::format("{}-{}", a_mode, a_kind)), a_plugin.wstring() }));
	}

	// The whole entry, its steps and the floor alternate, so that all meet the machine in
	// the same state.
	Measured measure(const fs::path& a_plugin, std::string_view a_kind)
	{
		Measured measured;
		for (std::size_t i = 0; i < repetitions; ++i) {
			measured.whole.add(run_without_logs("whole", a_kind, a_plugin));
			measured.steps.add(run_without_logs("steps", a_kind, a_plugin));
			measured.floor.add(run_without_logs("floor", a_kind, a_plugin));
		}
		return measured;
	}

	double ms(double a_ns)
	{
		return a_ns / ns_per_ms;
	}

	void report(std::FILE* a_figures, const Measured& a_measured, std::string_view a_kind, std::string_view a_title)
	{
		constexpr std::array<std::string_view, 6> step_names{ "module descriptor with the version resource", "library location (the file's existence, the platform)",
			"the whole database load (location, open and read, lock, mapping, decode)", "identity, log setup and the first line", "host queries",
			"trampoline from the host's pool and the listener" };
		const std::array<std::string_view, 5>     floor_names{ "open and read the library file", "create, take and release the lock",
            a_kind == "cold" ? "create the mapping, map and fill it" : "open the mapping and map it", "find the Documents folder",
            "create the log file and write a line" };
		constexpr std::size_t                     documents_step = 3;
		const auto                                whole = a_measured.whole.median(0);
		const auto                                floor = a_measured.floor.median_sum();
		const auto                                listed_floor = a_measured.floor.median_sum(documents_step);
		fmt::print("load entry, {}: {:.3f} ms against a floor of {:.3f} ms: {:.2f}x (target <= {}x): {}; {:.2f}x the floor without the Documents lookup, {:.3f} ms\n",
			a_title, ms(whole), ms(floor), whole / floor, target, whole / floor <= target ? "met" : "MISSED", whole / listed_floor, ms(listed_floor));
		fmt::print(a_figures, "entry_{0}_median {1:.6g} ms\nfloor_{0}_median {2:.6g} ms\nentry_{0}_over_floor {3:.4g}\nentry_{0}_over_floor_without_documents {4:.4g}\n",
			a_kind, ms(whole), ms(floor), whole / floor, whole / listed_floor);
		for (std::size_t i = 0; i < step_names.size(); ++i) {
			fmt::print("  step: {:<78} {:8.3f} ms\n", step_names[i], ms(a_measured.steps.median(i)));
			fmt::print(a_figures, "step_{}_{} {:.6g} ms\n", a_kind, i + 1, ms(a_measured.steps.median(i)));
		}
		for (std::size_t i = 0; i < floor_names.size(); ++i) {
			fmt::print("  floor: {:<77} {:8.3f} ms\n", floor_names[i], ms(a_measured.floor.median(i)));
			fmt::print(a_figures, "floor_{}_{} {:.6g} ms\n", a_kind, i + 1, ms(a_measured.floor.median(i)));
		}
	}

	void write_library()
	{
		const auto bytes = addresslib::encode(library_entries, game_version, "entry", 16);
		fs::create_directories(library_path().parent_path());
		std::ofstream out{ library_path(), std::ios::binary | std::ios::trunc };
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
		if (!out) {
			give_up("cannot write the library file");
		}
	}

	int run(const std::string& a_figures_path, const std::string& a_plugin)
	{
		std::FILE* figures = std::fopen(a_figures_path.c_str(), "w");
		if (!figures) {
			give_up("cannot write the figures");
		}
		// The children run in the game's folder, where the plug-in finds its library.
		const auto plugin = fs::absolute(widen(a_plugin));
		fs::create_directories(game_folder);
		fs::current_path(game_folder);
		write_library();
		fs::remove(second_copy);
		fs::copy_file(plugin, second_copy);
		const auto cold = measure(plugin, "cold");
		const auto second = measure(plugin, "second");
		report(figures, cold, "cold", "cold, a library of three entries");
		report(figures, second, "second", "a second module, the table already shared");
		std::fclose(figures);
		return EXIT_SUCCESS;
	}
}

int main(int a_argc, char** a_argv)
{
	const std::string_view mode = a_argc > 1 ? a_argv[1] : "";
	if (a_argc == 3 && (mode == "whole-cold" || mode == "whole-second")) {
		std::printf("%.0f\n", whole_entry(widen(a_argv[2]), mode == "whole-second"));
	} else if (a_argc == 3 && (mode == "steps-cold" || mode == "steps-second")) {
		print_steps(widen(a_argv[2]), mode == "steps-second");
	} else if (a_argc == 3 && (mode == "floor-cold" || mode == "floor-second")) {
		const auto steps = floor_steps(mode == "floor-second");
		std::printf("%.0f %.0f %.0f %.0f %.0f\n", steps.read, steps.lock, steps.mapping, steps.documents, steps.log);
	} else if (a_argc == 4 && mode == "run") {
		return run(a_argv[2], a_argv[3]);
	} else {
		std::fprintf(stderr, "usage: entry_bench run FIGURES PLUGIN\n");
		return EXIT_FAILURE;
	}
	return EXIT_SUCCESS;
}
