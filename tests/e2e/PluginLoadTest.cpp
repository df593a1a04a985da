#include <gtest/gtest.h>

#include <windows.h>
#include <winver.h>

#include <array>
#include <cstring>
#include <regex>

#include "Game.h"
#include "Host.h"
#include "PluginImage.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	using host::Setup;

	const std::vector<std::string> default_load_calls{
		"call=get_plugin_handle",
		"call=query_interface 1",
		"call=query_interface 2",
		"call=query_interface 3",
		"call=query_interface 4",
		"call=allocate_branch_memory 42 16",
		"call=register_listener 42 SFSE",
	};

	// Loads, then delivers a message of another type and two of type 0, reporting each step.
	void load_and_deliver(const Setup& a_setup)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ a_setup };
		report("stage", "load");
		start_game(host, a_setup.platform);
		report("stage", "type 1");
		host.send_message(1);
		report("stage", "type 0");
		host.send_message(0);
		report_patch(host);
		report("stage", "type 0 again");
		host.send_message(0);
		play_press_hold_release();
	}

	MQ_CHILD_SCENARIO(default_host)
	{
		load_and_deliver({});
	}

	TEST(HostCalls, HandleOnceRecordsInOrderPoolOnceListenerOnceAndNothingLater)
	{
		const auto run = run_scenario("default_host");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;

		auto expected = std::vector<std::string>{ "stage=load" };
		expected.insert(expected.end(), default_load_calls.begin(), default_load_calls.end());
		expected.insert(expected.end(), { "load=true", "stage=type 1", "stage=type 0", "stage=type 0 again" });
		EXPECT_EQ(run.sequence({ "stage", "call", "load" }), expected);
	}

	// The host calls the load entry again once the game is patched, and the game plays on
	// through the patched call: the plug-in's own arena, which the call jumps into, must stay.
	MQ_CHILD_SCENARIO(second_load)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ { .trampoline = { false, 1 } } };
		start_game(host);
		host.send_message(0);
		report("stage", "load again");
		report("load_again", host.load_plugin() ? "true" : "false");
		report_patch(host);
		play_press_hold_release();
	}

	TEST(HostCalls, SecondLoadAnswersTrueAtOnceAsksNothingAndLeavesThePatchWorking)
	{
		const auto run = run_scenario("second_load");
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		const auto calls = run.sequence({ "stage", "call", "load_again" });
		ASSERT_GE(calls.size(), 2u);
		EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{ "stage=load again", "load_again=true" }));
		EXPECT_EQ(run.value("stub_place"), "other");
		EXPECT_EQ(run.value("jump_into_plugin"), "yes");
		EXPECT_EQ(run.values("held"), (std::vector<std::string>(2, "false 04")));
		EXPECT_EQ(run.value("release"), "false 00");
	}

	MQ_CHILD_SCENARIO(newer_menu_and_task) { load_and_deliver({ .menu = { true, 3 }, .task = { true, 2 } }); }
	MQ_CHILD_SCENARIO(all_records_newer) { load_and_deliver({ .messaging = { true, 2 }, .trampoline = { true, 2 }, .menu = { true, 3 }, .task = { true, 2 } }); }
	MQ_CHILD_SCENARIO(refused_registration) { load_and_deliver({ .refuse_registration = true }); }
	MQ_CHILD_SCENARIO(no_messaging_record) { load_and_deliver({ .messaging = { false, 1 } }); }
	MQ_CHILD_SCENARIO(no_trampoline_record) { load_and_deliver({ .trampoline = { false, 1 } }); }
	MQ_CHILD_SCENARIO(null_branch_pool) { load_and_deliver({ .pool = host::BranchPool::null_block }); }
	MQ_CHILD_SCENARIO(no_menu_or_task_record) { load_and_deliver({ .menu = { false, 2 }, .task = { false, 1 } }); }
	MQ_CHILD_SCENARIO(null_registration) { load_and_deliver({ .null_functions = { .register_listener = true } }); }
	MQ_CHILD_SCENARIO(null_allocation) { load_and_deliver({ .null_functions = { .allocate_branch_memory = true } }); }
	MQ_CHILD_SCENARIO(null_query_interface) { load_and_deliver({ .null_functions = { .query_interface = true } }); }
	MQ_CHILD_SCENARIO(null_get_plugin_handle) { load_and_deliver({ .null_functions = { .get_plugin_handle = true } }); }

	struct Variation
	{
		const char*              scenario;
		std::size_t              warnings;    // "interface definition is out of date"
		std::size_t              errors;      // "Failed to register messaging listener for SFSE"
		std::vector<std::string> load_calls;  // the host calls during the load entry
		const char*              stub_place;  // where the patched call leads: pool, other (the plug-in's own arena) or exe (unpatched)
	};

	// Test names show the scenario rather than the bytes of the case.
	void PrintTo(const Variation& a_case, std::ostream* a_out)
	{
		*a_out << a_case.scenario;
	}

	std::size_t count(const std::string& a_text, const std::string& a_part)
	{
		std::size_t found = 0;
		for (auto pos = a_text.find(a_part); pos != std::string::npos; pos = a_text.find(a_part, pos + 1)) {
			++found;
		}
		return found;
	}

	std::vector<std::string> without(std::vector<std::string> a_calls, const std::string& a_call)
	{
		std::erase(a_calls, a_call);
		return a_calls;
	}

	class HostVariation : public ::testing::TestWithParam<Variation>
	{};

	TEST_P(HostVariation, LoadsAndPatchesAsFarAsTheHostAllows)
	{
		const auto& variation = GetParam();
		const auto  run = run_scenario(variation.scenario);
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("load"), "true");
		EXPECT_EQ(run.sequence({ "call" }), variation.load_calls);

		const auto log = read_file(plugin_log_path());
		EXPECT_EQ(count(log, "] [W] interface definition is out of date\r\n"), variation.warnings) << log;
		EXPECT_EQ(count(log, "] [E] Failed to register messaging listener for SFSE\r\n"), variation.errors) << log;
		EXPECT_EQ(count(log, "] [W] "), variation.warnings) << log;
		EXPECT_EQ(count(log, "] [E] "), variation.errors) << log;

		EXPECT_EQ(run.value("stub_place"), variation.stub_place);
		const bool patched = std::string_view{ variation.stub_place } != "exe";
		EXPECT_EQ(run.values("held"), (std::vector<std::string>(2, patched ? "false 04" : "true 04")));
		EXPECT_EQ(run.value("release"), patched ? "false 00" : "false 04");
	}

	INSTANTIATE_TEST_SUITE_P(E2E, HostVariation,
		::testing::Values(
			Variation{ "default_host", 0, 0, default_load_calls, "pool" },
			Variation{ "newer_menu_and_task", 2, 0, default_load_calls, "pool" },
			// Records newer than known are used unchanged: the pool and the listener still serve.
			Variation{ "all_records_newer", 4, 0, default_load_calls, "pool" },
			Variation{ "no_menu_or_task_record", 0, 0, default_load_calls, "pool" },
			// No listener, so no message ever reaches the plug-in and the game stays as it was.
			Variation{ "refused_registration", 0, 1, default_load_calls, "exe" },
			Variation{ "no_messaging_record", 0, 1, without(default_load_calls, "call=register_listener 42 SFSE"), "exe" },
			// Without the host's pool the plug-in makes an arena of its own near the game.
			Variation{ "no_trampoline_record", 0, 0, without(default_load_calls, "call=allocate_branch_memory 42 16"), "other" },
			Variation{ "null_branch_pool", 0, 0, default_load_calls, "other" },
			// A record whose function is null counts as missing, and the handle the host would
			// not give stays at its initial value.
			Variation{ "null_registration", 0, 1, without(default_load_calls, "call=register_listener 42 SFSE"), "exe" },
			Variation{ "null_allocation", 0, 0, without(default_load_calls, "call=allocate_branch_memory 42 16"), "other" },
			Variation{ "null_query_interface", 0, 1, { "call=get_plugin_handle" }, "exe" },
			Variation{ "null_get_plugin_handle", 0, 0,
				{ "call=query_interface 1", "call=query_interface 2", "call=query_interface 3", "call=query_interface 4",
					"call=allocate_branch_memory 4294967295 16", "call=register_listener 4294967295 SFSE" },
				"pool" }),
		[](const auto& a_info) { return std::string{ a_info.param.scenario }; });

	// The record and the resource are read from the file as the host and Windows read them.
	class PluginFile : public ::testing::Test
	{
	protected:
		static std::wstring path() { return host::beside_program(host::plugin_file).wstring(); }
	};

	TEST_F(PluginFile, ExportsTheVersionRecordTheHostReads)
	{
		std::filesystem::remove(plugin_log_path());
		const auto module = ::LoadLibraryW(path().c_str());
		ASSERT_NE(module, nullptr);
		const auto record = reinterpret_cast<const std::uint8_t*>(::GetProcAddress(module, "SFSEPlugin_Version"));
		ASSERT_NE(record, nullptr);
		EXPECT_NE(::GetProcAddress(module, "SFSEPlugin_Load"), nullptr);

		std::array<std::uint8_t, 604> expected{};
		const auto                    put_word = [&](std::size_t a_offset, std::uint32_t a_value) { std::memcpy(expected.data() + a_offset, &a_value, sizeof(a_value)); };
		put_word(0, 1);
		put_word(4, host::plugin_packed_version);
		std::memcpy(expected.data() + 8, "Moravelquintarde", 16);
		std::memcpy(expected.data() + 264, "tolvermanqui", 12);
		put_word(520, 2);
		put_word(524, 8);
		EXPECT_EQ(hex_bytes(std::span{ record, expected.size() }), hex_bytes(expected));

		// Loading the file does nothing by itself: no log yet.
		EXPECT_FALSE(std::filesystem::exists(plugin_log_path()));
	}

	std::wstring query_string(const std::vector<std::uint8_t>& a_info, const wchar_t* a_name)
	{
		wchar_t*   text = nullptr;
		UINT       length = 0;
		const auto query = std::wstring{ L"\\StringFileInfo\\040904B0\\" } + a_name;
		if (!::VerQueryValueW(a_info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length)) {
			return L"<missing>";
		}
		return { text, ::wcsnlen(text, length) };
	}

	struct StatedVersion
	{
		const wchar_t* file;
		const wchar_t* name;
		REL::Version   version;
		std::uint32_t  packed;  // in the record: 8-bit major, 8-bit minor, 12-bit patch, 4-bit build
		const wchar_t* description;
		const wchar_t* author;
		const wchar_t* copyright;  // none: the example's, of the year it was built in

		friend void PrintTo(const StatedVersion& a_stated, std::ostream* a_out) { *a_out << a_stated.version.to_text(); }
	};

	std::wstring wide(const std::string& a_text)
	{
		return { a_text.begin(), a_text.end() };
	}

	// A plug-in made by mq_add_plugin states one version in its record, as the host shows it,
	// and in its version resource: this plug-in the project's, the example 1.2.3.4, whose
	// patch and build are not 0.
	class PluginVersion : public ::testing::TestWithParam<StatedVersion>
	{};

	TEST_P(PluginVersion, IsTheSameInTheRecordAsTheHostShowsItAndInTheVersionResource)
	{
		const auto& stated = GetParam();
		const auto  path = host::beside_program(stated.file).wstring();
		const auto  text = stated.version.to_text();

		const auto data = host::read_version_data(path);
		ASSERT_TRUE(data.record) << data.missing;
		const auto word = data.record->plugin_version;
		EXPECT_EQ(word, stated.packed);
		EXPECT_EQ(fmt::format("{}.{}.{}.{}", word >> 24, (word >> 16) & 0xFF, (word >> 4) & 0xFFF, word & 0xF), text);

		DWORD      handle = 0;
		const auto size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
		ASSERT_NE(size, 0u);
		std::vector<std::uint8_t> info(size);
		ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));

		VS_FIXEDFILEINFO* fixed = nullptr;
		UINT              length = 0;
		ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
		const auto high = static_cast<DWORD>(stated.version.major) << 16 | stated.version.minor;
		const auto low = static_cast<DWORD>(stated.version.patch) << 16 | stated.version.build;
		EXPECT_EQ(fixed->dwFileVersionMS, high);
		EXPECT_EQ(fixed->dwFileVersionLS, low);
		EXPECT_EQ(fixed->dwProductVersionMS, high);
		EXPECT_EQ(fixed->dwProductVersionLS, low);

		EXPECT_EQ(query_string(info, L"FileVersion"), wide(text));
		EXPECT_EQ(query_string(info, L"ProductVersion"), wide(text));
		EXPECT_EQ(query_string(info, L"InternalName"), stated.name);
		EXPECT_EQ(query_string(info, L"OriginalFilename"), stated.file);
		EXPECT_EQ(query_string(info, L"ProductName"), stated.name);
		EXPECT_EQ(query_string(info, L"FileDescription"), stated.description);
		EXPECT_EQ(query_string(info, L"CompanyName"), stated.author);
		if (stated.copyright) {
			EXPECT_EQ(query_string(info, L"LegalCopyright"), stated.copyright);
		}
	}

	// The framework's notice travels inside each plug-in built on it, as the resource that
	// the platform finds by name in the file opened as an image resource, as the host opens it.
	TEST_P(PluginVersion, CarriesTheFrameworksNoticeAsAResource)
	{
		const auto path = host::beside_program(GetParam().file).wstring();
		const auto module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
		ASSERT_NE(module, nullptr);
		const auto resource = ::FindResourceW(module, L"NOTICES", MAKEINTRESOURCEW(10));  // RT_RCDATA
		ASSERT_NE(resource, nullptr);
		const auto        data = ::LoadResource(module, resource);
		const std::string text{ static_cast<const char*>(::LockResource(data)), ::SizeofResource(module, resource) };
		::FreeLibrary(module);

		EXPECT_TRUE(text.starts_with("This plug-in is built on the Moravelquintarde framework ")) << text;
		for (const auto* part : { "which comes with this notice:\n\nMIT License\n\nCopyright (c) 2026 the Moravelquintarde developers\n", "Permission is hereby granted",
				 "The above copyright notice and this permission notice shall be included in all\ncopies or substantial portions of the Software." }) {
			EXPECT_NE(text.find(part), std::string::npos) << part;
		}
	}

	INSTANTIATE_TEST_SUITE_P(E2E, PluginVersion,
		::testing::Values(
			StatedVersion{ host::plugin_file, L"Moravelquintarde", host::plugin_version, host::plugin_packed_version,
				L"", L"tolvermanqui", L"Copyright (c) 2026 the Moravelquintarde developers" },
			StatedVersion{ L"ExamplePlugin.dll", L"ExamplePlugin", { 1, 2, 3, 4 }, 0x01020034,
				L"Logs where the player global lies and leads one game call through itself", L"Moravelquintarde's authors", nullptr }),
		[](const auto& a_info) { return a_info.index == 0 ? std::string{ "plugin" } : std::string{ "example" }; });
}
