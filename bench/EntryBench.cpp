// The load entry's fixed cost, measured as a host meets it: the released, stripped plug-in
// loaded with LoadLibraryW and its SFSEPlugin_Load called, on a library of three entries, in a
// fresh process for each run, cold (the first module to load the library) and as a second
// module (which finds the shared table in place); beside it, in the same kind of process, the
// floor: a minimal DLL loaded the same way and the system calls that no load entry can avoid.
// Then the breakdown: the entry's steps as SFSE::Init takes them, through the framework's own
// functions, and the parts of the log setup and of the trampoline, timed apart. This program
// stands in for the game: its version resource is the game's, its folder holds the address
// library, and it hosts the plug-in.
#include <windows.h>

#include <shlobj.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/msvc_sink.h>
#include <spdlog/spdlog.h>

#include "RunSelf.h"
#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "SFSE/HostConventions.h"
#include "SFSE/Interfaces.h"
#include "SFSE/LogFileSink.h"
#include "SFSE/Logger.h"
#include "SFSE/PluginVersionRecord.h"
#include "SFSE/Trampoline.h"
#include "Timing.h"
#include "support/UniqueHandle.h"
#include "support/UniqueMappedView.h"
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
	constexpr char         minimal_dll[] = "minimal_plugin.dll";  // beside this program
	constexpr char         second_minimal_copy[] = "second-minimal.dll";
	constexpr char         parts_log_name[] = "EntryBenchParts";
	constexpr char         line_pattern[] = "[%T.%e] [%=5t] [%L] %v";  // the framework's log lines
	constexpr std::size_t  trampoline_size = 16;

	// The system DLLs a game has loaded before any plug-in: its executable imports them for
	// its window and drawing, the shell's folders, COM, the registry and its own version
	// resource. The plug-in imports user32, shell32, ole32 and version among them; a bare
	// process would charge their loading (about 20 ms under Wine) to the plug-in's
	// LoadLibraryW, which a game start never pays. Loaded by name, so that the host keeps
	// them whatever the framework's own imports become.
	constexpr const wchar_t* game_system_dlls[] = { L"user32.dll", L"gdi32.dll", L"shell32.dll", L"ole32.dll", L"oleaut32.dll", L"advapi32.dll",
		L"version.dll" };
	constexpr char           floor_name[] = "EntryBench-Floor";
	constexpr char           log_line[] = "[00:00:00.000] [ 42  ] [I] EntryBench v1.0.0.0\r\n";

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
		return SFSE::address_library_path(game_version, REL::RuntimePlatform::microsoft_store);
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

	void load_game_system_dlls()
	{
		for (const auto name : game_system_dlls) {
			if (!::LoadLibraryW(name)) {
				give_up("cannot load a system DLL of the game's");
			}
		}
	}

	HMODULE load_library(const std::wstring& a_path)
	{
		const auto module = ::LoadLibraryW(a_path.c_str());
		if (!module) {
			give_up("cannot load the DLL");
		}
		return module;
	}

	load_entry_t load_entry(HMODULE a_module)
	{
		const auto entry = reinterpret_cast<load_entry_t>(reinterpret_cast<void*>(::GetProcAddress(a_module, "SFSEPlugin_Load")));
		if (!entry) {
			give_up("the DLL has no load entry");
		}
		return entry;
	}

	void call_entry(load_entry_t a_entry)
	{
		if (!a_entry(&host::load_interface)) {
			give_up("the plug-in's load entry refused");
		}
	}

	// A module loaded and its entry called before the timed one, for a second module.
	void load_first_module(std::string_view a_copy)
	{
		call_entry(load_entry(load_library(widen(a_copy))));
	}

	struct HostLoad
	{
		double load;
		double call;
		double together;
	};

	// As the host loads a plug-in: LoadLibraryW, the entry's address, the entry; as a second
	// module, after a copy of it has loaded.
	HostLoad host_load(const std::wstring& a_plugin, bool a_second)
	{
		load_game_system_dlls();
		if (a_second) {
			load_first_module(second_copy);
		}
		const auto start = bench::now_ns();
		const auto module = load_library(a_plugin);
		const auto loaded = bench::now_ns();
		const auto entry = load_entry(module);
		const auto called = bench::now_ns();
		call_entry(entry);
		const auto end = bench::now_ns();
		return { static_cast<double>(loaded - start), static_cast<double>(end - called), static_cast<double>(end - start) };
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
	void print_steps(bool a_second)
	{
		load_game_system_dlls();
		if (a_second) {
			load_first_module(second_copy);
		}
		const auto module = timed([] { (void)REL::game_module(); });
		// Handed down by SFSE::Init before it loads the database.
		REL::IDDatabase::state_library_location(&SFSE::address_library_path);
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
			SFSE::reserve_trampoline(trampoline_size);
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

	// The log setup as the framework's logger takes it, part by part: the registry, the file
	// sink, the debugger sink (the framework's checks for a debugger only when it writes)
	// with the logger, the default logger and the pattern, the first line.
	std::array<double, 5> log_parts()
	{
		const auto directory = SFSE::log::log_directory();
		if (!directory) {
			give_up("no log folder");
		}
		const auto                           file = *directory / widen(fmt::format("{}.log", parts_log_name));
		std::array<double, 5>                parts{};
		std::shared_ptr<spdlog::sinks::sink> file_sink;
		std::shared_ptr<spdlog::logger>      logger;
		parts[0] = timed([] { (void)spdlog::default_logger_raw(); });
		parts[1] = timed([&] { file_sink = SFSE::log::open_log_file_sink(file, "EntryBench").sink; });
		parts[2] = timed([&] {
#if SPDLOG_VERSION >= 11100
			auto debugger_sink = std::make_shared<spdlog::sinks::msvc_sink_mt>(true);
#else
			auto debugger_sink = std::make_shared<spdlog::sinks::msvc_sink_mt>();
#endif
			logger = std::make_shared<spdlog::logger>("global", spdlog::sinks_init_list{ file_sink, debugger_sink });
			logger->set_level(spdlog::level::info);
			logger->flush_on(spdlog::level::info);
		});
		parts[3] = timed([&] {
			spdlog::set_default_logger(logger);
			spdlog::set_pattern(line_pattern);
		});
		parts[4] = timed([] { SFSE::log::emit(SFSE::log::level::info, "{} v{}", parts_log_name, REL::Version{ 1, 0, 0, 0 }); });
		return parts;
	}

	// The trampoline from the host's pool, and from a search near the game's code, which a
	// plug-in pays when the host gives no pool.
	std::array<double, 2> trampoline_parts()
	{
		(void)REL::game_module();
		SFSE::Trampoline from_pool{ "pool" };
		SFSE::Trampoline searched{ "search" };
		return { timed([&] { from_pool.adopt_arena(host::branch_pool.data(), trampoline_size, {}); }), timed([&] { searched.create(trampoline_size); }) };
	}

	void print_parts(bool a_second)
	{
		load_game_system_dlls();
		if (a_second) {
			load_first_module(second_copy);
		}
		const auto log = log_parts();
		const auto trampoline = trampoline_parts();
		std::printf("%.0f %.0f %.0f %.0f %.0f %.0f %.0f\n", log[0], log[1], log[2], log[3], log[4], trampoline[0], trampoline[1]);
	}

	// The floor, by position: the calls, then loading the minimal DLL.
	constexpr std::size_t floor_calls = 6;

	// What any load entry must ask of the system, after its DLL is loaded (a minimal one
	// here): open and read the library file, take and give back the table's lock, create the
	// table (or, as a second module, open it) and its view, find the Documents folder, create
	// the log file and write its first line, and the module's own path. A second module's
	// floor finds the lock and the table made by a first module, made here beforehand, and
	// loads the minimal DLL after a copy of it. The log stays open, as the entry leaves its
	// own: it is closed at the end, outside the time.
	std::array<double, floor_calls + 1> floor_steps(const std::wstring& a_minimal, bool a_second)
	{
		load_game_system_dlls();
		if (a_second) {
			load_first_module(second_minimal_copy);
		}
		const auto                          mapping_name = widen(floor_name);
		const auto                          lock_name = mapping_name + L"-Lock";
		constexpr auto                      size = sizeof(library_entries);
		const support::UniqueHandle         first_lock{ a_second ? ::CreateMutexW(nullptr, FALSE, lock_name.c_str()) : nullptr };
		const support::UniqueHandle         first_table{ a_second ? ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapping_name.c_str()) : nullptr };
		std::array<double, floor_calls + 1> steps{};
		std::vector<std::byte>              bytes(4096);

		HMODULE module = nullptr;
		steps[floor_calls] = timed([&] { module = load_library(a_minimal); });
		steps[0] = timed([&] {
			const support::UniqueHandle file{ ::CreateFileW(library_path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr) };
			DWORD                       read = 0;
			if (!file.valid() || !::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
				give_up("cannot read the library");
			}
		});
		steps[1] = timed([&] {
			const support::UniqueHandle lock{ ::CreateMutexW(nullptr, FALSE, lock_name.c_str()) };
			if (::WaitForSingleObject(lock.get(), INFINITE) != WAIT_OBJECT_0) {
				give_up("cannot take the lock");
			}
			::ReleaseMutex(lock.get());
		});
		support::UniqueHandle     table;
		support::UniqueMappedView view;
		steps[2] = timed([&] {
			table.reset(a_second ? ::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mapping_name.c_str()) :
								   ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, mapping_name.c_str()));
			if (table.valid()) {
				view.reset(::MapViewOfFile(table.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
			}
			if (!view.valid()) {
				give_up("cannot map the table");
			}
			if (!a_second) {
				std::memcpy(view.get(), library_entries, size);
			}
		});
		std::wstring folder;
		steps[3] = timed([&] { folder = log_folder(); });
		const auto            log_file = folder + L"\\EntryBenchFloor.log";
		support::UniqueHandle log;
		steps[4] = timed([&] {
			log.reset(::CreateFileW(log_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
			DWORD written = 0;
			if (!log.valid() || !::WriteFile(log.get(), log_line, sizeof(log_line) - 1, &written, nullptr)) {
				give_up("cannot write the log file");
			}
		});
		std::array<wchar_t, MAX_PATH + 1> own_path{};
		steps[5] = timed([&] {
			if (::GetModuleFileNameW(module, own_path.data(), static_cast<DWORD>(own_path.size())) == 0) {
				give_up("no path for the minimal DLL");
			}
		});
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

		// The median of each run's sum of the figures [a_first, a_end), a_left_out not counted.
		[[nodiscard]] double median_sum(std::size_t a_first, std::size_t a_end, std::size_t a_left_out = std::string::npos) const
		{
			std::vector<double> sums(_runs[0].size());
			for (std::size_t figure = a_first; figure < a_end; ++figure) {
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
		Runs host{ 3 };
		Runs floor{ floor_calls + 1 };
		Runs steps{ 6 };
		Runs parts{ 7 };
	};

	// A child that runs after the logs are gone. Replacing a file that was written a moment
	// ago can cost milliseconds on a disk, which no game start meets: its log is from the
	// game's last session.
	std::vector<double> run_without_logs(std::string_view a_mode, std::string_view a_kind, const fs::path& a_plugin, const fs::path& a_dll)
	{
		const fs::path folder{ log_folder() };
		for (const auto& log : { a_plugin.stem().wstring(), std::wstring{ L"EntryBench" }, std::wstring{ L"EntryBenchFloor" }, widen(parts_log_name) }) {
			fs::remove(folder / (log + L".log"));
		}
		return numbers(bench::run_self({ widen(fmt::format("{}-{}", a_mode, a_kind)), a_dll.wstring() }));
	}

	// The host's load, the floor, the steps and the parts alternate, so that all meet the
	// machine in the same state.
	Measured measure(const fs::path& a_plugin, const fs::path& a_minimal, std::string_view a_kind)
	{
		Measured measured;
		for (std::size_t i = 0; i < repetitions; ++i) {
			measured.host.add(run_without_logs("host", a_kind, a_plugin, a_plugin));
			measured.floor.add(run_without_logs("floor", a_kind, a_plugin, a_minimal));
			measured.steps.add(run_without_logs("steps", a_kind, a_plugin, a_plugin));
			measured.parts.add(run_without_logs("parts", a_kind, a_plugin, a_plugin));
		}
		return measured;
	}

	double ms(double a_ns)
	{
		return a_ns / ns_per_ms;
	}

	std::string_view verdict(double a_ratio)
	{
		return a_ratio <= target ? "met" : "MISSED";
	}

	constexpr std::size_t line_width = 84;

	void print_line(std::string_view a_prefix, std::string_view a_name, double a_ns)
	{
		fmt::print("  {}: {:<{}} {:8.3f} ms\n", a_prefix, a_name, line_width - a_prefix.size(), ms(a_ns));
	}

	void print_lines(std::FILE* a_figures, std::string_view a_prefix, std::string_view a_key, const Runs& a_runs, std::span<const std::string_view> a_names)
	{
		for (std::size_t i = 0; i < a_names.size(); ++i) {
			print_line(a_prefix, a_names[i], a_runs.median(i));
			fmt::print(a_figures, "{}_{} {:.6g} ms\n", a_key, i + 1, ms(a_runs.median(i)));
		}
	}

	void report(std::FILE* a_figures, const Measured& a_measured, std::string_view a_kind, std::string_view a_title)
	{
		constexpr std::array<std::string_view, 6>       step_names{ "module descriptor with the version resource", "library location (the file's existence, the platform)",
            "the whole database load (location, open and read, lock, mapping, decode)", "identity, log setup and the first line", "host queries",
            "trampoline from the host's pool and the listener" };
		constexpr std::array<std::string_view, 7>       part_names{ "log: the registry and its default logger", "log: the file sink (its folder, the file opened)",
            "log: the debugger sink, the logger, its level", "log: the default logger set, the pattern set", "log: the first line",
            "trampoline from the host's pool", "trampoline from a search near the game's code (no pool)" };
		const std::array<std::string_view, floor_calls> floor_names{ "open and read the library file", "create, take and release the lock",
			a_kind == "cold" ? "create the mapping, map and fill it" : "open the mapping and map it", "find the Documents folder", "create the log file and write a line",
			"the module's own path (GetModuleFileNameW)" };
		constexpr std::size_t                           documents_step = 3;
		const auto&                                     host = a_measured.host;
		const auto&                                     floor = a_measured.floor;
		const auto                                      together = host.median(2);
		const auto                                      together_floor = floor.median_sum(0, floor_calls + 1);
		const auto                                      load = host.median(0);
		const auto                                      minimal_load = floor.median(floor_calls);
		const auto                                      entry = host.median(1);
		const auto                                      calls_floor = floor.median_sum(0, floor_calls);
		const auto                                      listed_floor = floor.median_sum(0, floor_calls, documents_step);
		fmt::print(
			"load entry with LoadLibraryW, {}: {:.3f} ms (LoadLibraryW {:.3f}, the first call {:.3f}) against a floor of {:.3f} ms (the minimal DLL {:.3f}, "
			"the calls {:.3f}): {:.2f}x (target <= {}x): {}\n",
			a_title, ms(together), ms(load), ms(entry), ms(together_floor), ms(minimal_load), ms(calls_floor), together / together_floor, target,
			verdict(together / together_floor));
		fmt::print("  the first call alone: {:.3f} ms against the calls' floor of {:.3f} ms: {:.2f}x; {:.2f}x the floor without the Documents lookup, {:.3f} ms\n",
			ms(entry), ms(calls_floor), entry / calls_floor, entry / listed_floor, ms(listed_floor));
		fmt::print(a_figures,
			"host_{0}_median {1:.6g} ms\nhost_floor_{0}_median {2:.6g} ms\nhost_{0}_over_floor {3:.4g}\nload_{0}_median {4:.6g} ms\n"
			"floor_{0}_load {5:.6g} ms\nload_{0}_over_floor {6:.4g}\n",
			a_kind, ms(together), ms(together_floor), together / together_floor, ms(load), ms(minimal_load), load / minimal_load);
		fmt::print(a_figures, "entry_{0}_median {1:.6g} ms\nfloor_{0}_median {2:.6g} ms\nentry_{0}_over_floor {3:.4g}\nentry_{0}_over_floor_without_documents {4:.4g}\n",
			a_kind, ms(entry), ms(calls_floor), entry / calls_floor, entry / listed_floor);
		print_line("step", "LoadLibraryW of the plug-in beyond the minimal DLL's (image, static initialisation)", load - minimal_load);
		print_lines(a_figures, "step", fmt::format("step_{}", a_kind), a_measured.steps, step_names);
		print_lines(a_figures, "part", fmt::format("part_{}", a_kind), a_measured.parts, part_names);
		print_line("floor", "LoadLibraryW of the minimal DLL", minimal_load);
		print_lines(a_figures, "floor", fmt::format("floor_{}", a_kind), floor, floor_names);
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

	fs::path own_folder()
	{
		std::array<wchar_t, MAX_PATH + 1> path{};
		const auto                        length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
		if (length == 0 || length == path.size()) {
			give_up("no path for this program");
		}
		return fs::path{ std::wstring_view{ path.data(), length } }.parent_path();
	}

	void replace_copy(const fs::path& a_from, const fs::path& a_to)
	{
		fs::remove(a_to);
		fs::copy_file(a_from, a_to);
	}

	int run(const std::string& a_figures_path, const std::string& a_plugin)
	{
		std::FILE* figures = std::fopen(a_figures_path.c_str(), "w");
		if (!figures) {
			give_up("cannot write the figures");
		}
		// The children run in the game's folder, where the plug-in finds its library.
		const auto plugin = fs::absolute(widen(a_plugin));
		const auto minimal = own_folder() / minimal_dll;
		fs::create_directories(game_folder);
		fs::current_path(game_folder);
		write_library();
		replace_copy(plugin, second_copy);
		replace_copy(minimal, second_minimal_copy);
		const auto cold = measure(plugin, minimal, "cold");
		const auto second = measure(plugin, minimal, "second");
		report(figures, cold, "cold", "cold, a library of three entries");
		report(figures, second, "second", "a second module, the table already shared");
		std::fclose(figures);
		return EXIT_SUCCESS;
	}

	template <std::size_t N>
	void print_figures(const std::array<double, N>& a_figures)
	{
		for (const auto figure : a_figures) {
			std::printf("%.0f ", figure);
		}
		std::printf("\n");
	}
}

int main(int a_argc, char** a_argv)
{
	const std::string_view mode = a_argc > 1 ? a_argv[1] : "";
	const auto             dash = mode.find('-');
	const auto             what = mode.substr(0, dash);
	const auto             kind = dash == std::string_view::npos ? std::string_view{} : mode.substr(dash + 1);
	const bool             child = a_argc == 3 && (kind == "cold" || kind == "second");
	const bool             second = kind == "second";
	if (child && what == "host") {
		const auto load = host_load(widen(a_argv[2]), second);
		print_figures(std::array{ load.load, load.call, load.together });
	} else if (child && what == "floor") {
		print_figures(floor_steps(widen(a_argv[2]), second));
	} else if (child && what == "steps") {
		print_steps(second);
	} else if (child && what == "parts") {
		print_parts(second);
	} else if (a_argc == 4 && mode == "run") {
		return run(a_argv[2], a_argv[3]);
	} else {
		std::fprintf(stderr, "usage: entry_bench run FIGURES PLUGIN\n");
		return EXIT_FAILURE;
	}
	return EXIT_SUCCESS;
}
