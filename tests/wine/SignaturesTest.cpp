/*
 * The tests run the signatures probe in a child process and judge it by exit code, printed lines
 * and message boxes. run_probe passes the case through environment variables; the child loads the
 * probe, may change its record, calls its Init, prints which shared objects exist and then makes
 * one use of the address library. Each test starts the child in a fresh folder without a library
 * file, so that any search for one fails visibly. The printed lines show how far the child came
 * before it ended.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "Child.h"
#include "REL/Module.h"
#include "SFSE/Interfaces.h"
#include "SFSE/PluginVersionRecord.h"
#include "support/UniqueHandle.h"

namespace
{
	using probe_init_t = void (*)(const SFSE::LoadInterface*);
	using probe_address_t = std::uintptr_t (*)(std::uint64_t);
	using probe_find_pair_t = std::uintptr_t (*)(std::uint64_t, std::uint64_t);
	using probe_database_t = std::size_t (*)();

	constexpr wchar_t probe_file[] = L"signatures_probe.dll";

	// Entry may also be a pointer to data: GetProcAddress gives the address of an exported
	// variable just as it does of a function, which is how the scenario reaches the record.
	template <class Entry>
	Entry probe_entry(HMODULE a_probe, const char* a_name)
	{
		return reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(a_probe, a_name)));
	}

	// An unset variable and an empty one both read as "".
	std::string environment(const char* a_name)
	{
		const auto value = std::getenv(a_name);
		return value ? value : "";
	}

	// Every name under which a module of this game would share a table, or lock it: both
	// formats, both platforms.
	std::string shared_objects_left()
	{
		int        mappings = 0;
		int        locks = 0;
		const auto version = REL::game_module().version().to_text("-");
		for (const auto format : { 2, 5 }) {
			for (const auto platform : { 0, 1 }) {
				// With a version text of 1-2-3-4, the first name tried is
				// AddressLib-Offsets-v2-1-2-3-4-0.
				const auto narrow = "AddressLib-Offsets-v" + std::to_string(format) + "-" + version + "-" + std::to_string(platform);
				const auto name = std::wstring{ narrow.begin(), narrow.end() };
				// Each temporary owner closes its handle at the end of the statement, so the
				// question does not keep the object alive. valid() adds 1 for a name that exists.
				mappings += support::UniqueHandle{ ::OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()) }.valid();
				locks += support::UniqueHandle{ ::OpenMutexW(SYNCHRONIZE, FALSE, (name + L"-Lock").c_str()) }.valid();
			}
		}
		return "mappings " + std::to_string(mappings) + " locks " + std::to_string(locks);
	}

	// The probe's SFSE::Init in the current folder, which holds no address library, with
	// MQ_BITS as its record's address independence when given; then the use MQ_USE names:
	// address (ID 7), find_pair (IDs 7 and 3) or database.
	MQ_CHILD_SCENARIO(signatures_plugin)
	{
		const auto probe = ::LoadLibraryW(probe_file);
		if (!probe) {
			std::puts("the probe did not load");
			return;
		}
		// Must come before Init, which can already fail and show a box.
		standin::intercept_message_box(probe);
		if (const auto bits = environment("MQ_BITS"); !bits.empty()) {
			// The record is changed before probe_init runs, so that Init sees the new bits.
			probe_entry<SFSE::PluginVersionRecord*>(probe, SFSE::PluginVersionRecord::export_name)->address_independence = static_cast<std::uint32_t>(std::stoul(bits));
		}

		SFSE::LoadInterface load{};
		// Answers every request for an interface with null.
		load.query_interface = [](std::uint32_t) -> void* { return nullptr; };
		probe_entry<probe_init_t>(probe, "probe_init")(&load);
		// Printed before the use, so that the parent can tell a failure in Init from one in the
		// use.
		std::printf("init returned, %s\n", shared_objects_left().c_str());

		const auto use = environment("MQ_USE");
		if (use == "address") {
			(void)probe_entry<probe_address_t>(probe, "probe_address")(7);
		} else if (use == "find_pair") {
			(void)probe_entry<probe_find_pair_t>(probe, "probe_find_pair")(7, 3);
		} else if (use == "database") {
			(void)probe_entry<probe_database_t>(probe, "probe_database")();
		}
		// Reached only if the use, if there was one, returned.
		std::puts("ran on");
	}

	struct ScenarioFolder
	{
		// The process ID keeps runs at the same time apart. IDs are used again, so a folder left
		// by an earlier run is removed first.
		ScenarioFolder() :
			path(std::filesystem::temp_directory_path() / ("mq-signatures-" + std::to_string(::GetCurrentProcessId())))
		{
			std::filesystem::remove_all(path);
			std::filesystem::create_directories(path);
		}
		~ScenarioFolder() { std::filesystem::remove_all(path); }

		std::filesystem::path path;
	};

	test::ChildResult run_probe(const std::filesystem::path& a_folder, std::vector<std::wstring> a_environment)
	{
		return test::run_child("signatures_plugin", { a_folder, std::move(a_environment), false });
	}

	// The start of the child's output once Init has returned. The tests compare the whole output,
	// so a further line would show as well.
	const std::string no_library_left = "init returned, mappings 0 locks 0\n";

	TEST(SignaturesPlugin, InitLooksForNoLibraryAndLeavesNoSharedTableOrLock)
	{
		const ScenarioFolder folder;
		const auto           result = run_probe(folder.path, {});
		EXPECT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_TRUE(result.boxes.empty());
		EXPECT_EQ(result.output, no_library_left + "ran on\n");
		EXPECT_FALSE(std::filesystem::exists(folder.path / "Data"));
	}

	// Located at the plug-in's own use, so that its author sees which one it was.
	TEST(SignaturesPlugin, EveryUseOfTheAddressLibraryIsRefusedAtThePluginsPlace)
	{
		const std::string why =
			": the plug-in's exported record states signatures and no address library format, so the plug-in finds its places by pattern and has no address library.\n"
			"Name the place by a pattern, or state the address library format of its IDs in the record.";
		// The IDs in these messages are the ones the scenario passes, 7 and 3, and must change
		// with them.
		const struct
		{
			const wchar_t* use;
			std::string    message;
		} cases[] = {
			{ L"address", "The place with the address library ID 7 cannot be looked up" + why },
			{ L"find_pair", "The place with the address library IDs 7 (format 2) and 3 (format 5) cannot be looked up" + why },
			{ L"database", "The address library cannot be loaded" + why },
		};
		const ScenarioFolder folder;
		for (const auto& c : cases) {
			SCOPED_TRACE(std::string(c.use, c.use + std::wcslen(c.use)));
			const auto result = run_probe(folder.path, { std::wstring{ L"MQ_USE=" } + c.use });
			EXPECT_EQ(result.exit_code, 1u) << result.output;
			// Without "ran on" the use did not return.
			EXPECT_EQ(result.output, no_library_left) << result.output;
			ASSERT_EQ(result.boxes.size(), 1u) << result.output;
			EXPECT_EQ(result.boxes[0].caption, "signatures_probe.dll");
			const auto& text = result.boxes[0].text;
			const auto  separator = text.find("): ");
			ASSERT_NE(separator, std::string::npos) << text;
			// separator points at the closing bracket: + 1 keeps it for the pattern, and + 3 below
			// skips "): " to reach the message. The pattern allows folders before the file name
			// and leaves the line number open.
			EXPECT_TRUE(std::regex_search(text.substr(0, separator + 1), std::regex{ R"((^|/)SignaturesProbe\.cpp\(\d+\)$)" })) << text;
			EXPECT_EQ(text.substr(separator + 3), c.message);
		}
	}

	// A record that states a format beside signatures has an address library: Init looks
	// for its file as ever, and here finds none.
	TEST(SignaturesPlugin, SignaturesBesideAFormatKeepTheLibrarysSteps)
	{
		const ScenarioFolder folder;
		const auto           result = run_probe(folder.path, { L"MQ_BITS=3" });
		EXPECT_EQ(result.exit_code, 1u) << result.output;
		ASSERT_EQ(result.boxes.size(), 1u) << result.output;
		// The search starts from the child's working directory, which is the scenario folder.
		const auto path = (folder.path / "Data\\SFSE\\Plugins\\versionlib-1-2-3-4-1.bin").string();
		EXPECT_TRUE(result.boxes[0].text.ends_with("): Failed to find address library file: \n" + path)) << result.boxes[0].text;
	}
}
