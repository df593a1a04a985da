/*
 * Tests set-up and listener registration of the SFSE API against two fake hosts whose functions
 * and records are static members. Each scenario runs in a child process: it writes an address
 * library, passes a host's load interface to SFSE::Init and prints what it sees. The matching test
 * starts that scenario by name and judges it by exit code, printed text, message boxes and the
 * log. The hosts' records fill up in the child, so the test learns of them only through that text.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "Child.h"
#include "REL/ID.h"
#include "REL/Module.h"
#include "SFSE/API.h"
#include "addresslib/Encoder.h"
#include "support/Error.h"

namespace
{
	// A host that records how often it is asked, with every record present.
	struct CountingHost
	{
		// Nothing resets these two records, so what is printed after the second Init is the total
		// over both calls.
		static inline int                        handle_calls = 0;
		static inline std::vector<std::uint32_t> queried;

		// The null stands where ListeningHost puts its register function; init_twice registers no
		// listener.
		static inline SFSE::MessagingInterface  messaging{ 1, nullptr };
		static inline SFSE::TrampolineInterface trampoline{ 1, nullptr };
		static inline SFSE::MenuInterface       menu{ 2 };
		static inline SFSE::TaskInterface       task{ 1 };

		static SFSE::PluginHandle get_plugin_handle()
		{
			++handle_calls;
			return 7;
		}

		static void* query_interface(std::uint32_t a_id)
		{
			// Recorded before the switch, so an id this host doesn't know would raise the count
			// too: queries=4 means four questions in all, not four answers.
			queried.push_back(a_id);
			// The result is an untyped pointer, so each id must be paired with the record of the
			// matching interface type; the compiler can't catch a mix-up.
			switch (a_id) {
			case 1:
				return &messaging;
			case 2:
				return &trampoline;
			case 3:
				return &menu;
			case 4:
				return &task;
			default:
				return nullptr;
			}
		}

		static SFSE::LoadInterface load_interface()
		{
			SFSE::LoadInterface load{};
			load.query_interface = query_interface;
			load.get_plugin_handle = get_plugin_handle;
			return load;
		}
	};

	// The address library the test program, standing in for the game, is looked up with:
	// version 1.2.3.4, Microsoft Store build (no steam_api64 is loaded).
	void write_address_library()
	{
		const std::filesystem::path folder = std::filesystem::current_path() / "Data" / "SFSE" / "Plugins";
		std::filesystem::create_directories(folder);
		const REL::database::entry_t entries[] = { { 1, 0x1000 }, { 2, 0x2000 } };
		// The version comes from the running module while the file name below spells out 1-2-3-4,
		// so the two must be changed together.
		const auto                   bytes = addresslib::encode(entries, REL::game_module().version(), "api", 1);
		// The temporary stream closes at the end of this statement, so the file is complete on
		// return. Binary mode keeps line-feed bytes in the data from being expanded.
		std::ofstream{ folder / "versionlib-1-2-3-4-1.bin", std::ios::binary }.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}

	void print_state(const char* a_when)
	{
		// The name is printed by explicit length, so it needs no terminator. The last field is 1
		// only if the API hands back this host's own menu record, compared by address.
		std::printf("%s: handle=%08X name='%.*s' version=%s handle_calls=%d queries=%zu menu=%d\n", a_when, SFSE::plugin_handle(),
			static_cast<int>(SFSE::plugin_name().size()), SFSE::plugin_name().data(), SFSE::plugin_version().to_text(".").c_str(),
			CountingHost::handle_calls, CountingHost::queried.size(), SFSE::menu_interface() == &CountingHost::menu);
	}

	MQ_CHILD_SCENARIO(init_twice)
	{
		write_address_library();
		const auto load = CountingHost::load_interface();
		print_state("before");
		SFSE::Init(&load);
		print_state("first");
		// The same interface again: the handle and query counts must stay at 1 and 4.
		SFSE::Init(&load);
		print_state("second");
	}

	struct ScenarioFolder
	{
		// The process id keeps test programs running at the same time apart; clearing first
		// removes what an earlier process with the same id may have left.
		ScenarioFolder() :
			path(std::filesystem::temp_directory_path() / ("mq-api-" + std::to_string(::GetCurrentProcessId())))
		{
			std::filesystem::remove_all(path);
			std::filesystem::create_directories(path);
		}
		// Also runs when a failed ASSERT returns early from the test.
		~ScenarioFolder() { std::filesystem::remove_all(path); }

		std::filesystem::path path;
	};

	std::string read_log(const char* a_file_name)
	{
		wchar_t* documents = nullptr;
		::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents);
		// This lies under the user's documents, not in the scenario folder. The tests here all
		// read the same ".log", so each must read it before another child starts.
		const auto path = std::filesystem::path{ documents } / "My Games" / "Starfield" / "SFSE" / "Logs" / a_file_name;
		::CoTaskMemFree(documents);
		std::ifstream in{ path, std::ios::binary };
		// A log that can't be opened gives an empty string, which then fails the caller's
		// comparison.
		return { std::istreambuf_iterator<char>{ in }, {} };
	}

	TEST(Init, QueriesTheHostOnceAndWritesTheIdentityEachTime)
	{
		const ScenarioFolder folder;
		const auto           result = test::run_child("init_twice", { folder.path, {}, false });
		ASSERT_EQ(result.exit_code, 0u) << result.output;
		EXPECT_NE(result.output.find("before: handle=FFFFFFFF name='' version=0.0.0.0 handle_calls=0 queries=0 menu=0"), std::string::npos) << result.output;
		// The test program exports no version record: the identity stays empty, the host is still asked.
		EXPECT_NE(result.output.find("first: handle=00000007 name='' version=0.0.0.0 handle_calls=1 queries=4 menu=1"), std::string::npos) << result.output;
		EXPECT_NE(result.output.find("second: handle=00000007 name='' version=0.0.0.0 handle_calls=1 queries=4 menu=1"), std::string::npos) << result.output;

		// The log is named like the plug-in: "". The second set-up opened it while the first's
		// logger still held it, so it added its identity line: the file was emptied once.
		const auto       log = read_log(".log");
		// Matched against the whole log, so a third line or leftovers from an earlier run fail the
		// test.
		const std::regex identity_twice{ R"(\[[^\r\n]+\] \[I\]  v0\.0\.0\.0\r\n\[[^\r\n]+\] \[I\]  v0\.0\.0\.0\r\n)" };
		EXPECT_TRUE(std::regex_match(log, identity_twice)) << log;
	}
}

namespace
{
	// A host that accepts every listener but those for the sender "refused", and keeps what
	// it was given to call.
	struct ListeningHost
	{
		using Listener = SFSE::MessagingInterface::EventCallback;

		// Holds accepted registrations in order; a refused one takes no index, which shifts those
		// after it.
		static inline std::vector<Listener*> registered;

		static bool register_listener(SFSE::PluginHandle, const char* a_sender, Listener* a_listener)
		{
			// The sender must not be null, since the view measures its length.
			if (std::string_view{ a_sender } == "refused") {
				return false;
			}
			registered.push_back(a_listener);
			return true;
		}

		static inline SFSE::MessagingInterface messaging{ 1, register_listener };

		// Every other id gets null, so these scenarios also take Init through a host that offers
		// messaging alone.
		static void* query_interface(std::uint32_t a_id) { return a_id == SFSE::MessagingInterface::id ? &messaging : nullptr; }

		static SFSE::LoadInterface load_interface()
		{
			SFSE::LoadInterface load{};
			load.query_interface = query_interface;
			return load;
		}
	};

	// Each number makes a separate function with its own address, and the printed number tells
	// which one ran.
	template <int Number>
	void numbered_listener(SFSE::MessagingInterface::Message* a_message)
	{
		std::printf("listener %d got message %u\n", Number, a_message->type);
	}

	void refusing_listener(SFSE::MessagingInterface::Message*)
	{
		throw support::Error("the listener refuses");
	}

	void deliver(std::size_t a_registration, std::uint32_t a_type)
	{
		SFSE::MessagingInterface::Message message{};
		message.type = a_type;
		// The checked access throws for a registration the host never accepted, instead of calling
		// through a stray pointer.
		ListeningHost::registered.at(a_registration)(&message);
	}

	// Nine listeners: eight have their own dispatcher, the ninth is refused; a listener
	// registered again for another sender keeps its dispatcher.
	MQ_CHILD_SCENARIO(nine_listeners)
	{
		write_address_library();
		const auto load = ListeningHost::load_interface();
		SFSE::Init(&load);
		// A braced list is evaluated left to right, so the registrations happen in the order
		// written.
		const bool registered[] = {
			SFSE::register_listener("A", numbered_listener<0>),
			SFSE::register_listener("A", numbered_listener<1>),
			SFSE::register_listener("A", numbered_listener<2>),
			SFSE::register_listener("A", numbered_listener<3>),
			SFSE::register_listener("A", numbered_listener<4>),
			SFSE::register_listener("A", numbered_listener<5>),
			SFSE::register_listener("A", numbered_listener<6>),
			SFSE::register_listener("A", numbered_listener<7>),
			SFSE::register_listener("ninth", numbered_listener<8>),
			SFSE::register_listener("B", numbered_listener<0>),
		};
		for (const auto result : registered) {
			std::printf("%d", result);
		}
		std::printf("\nthe host holds %zu\n", ListeningHost::registered.size());
		deliver(0, 10);
		deliver(7, 17);
		// Index 8 is the registration for "B", because the ninth listener never reached the list;
		// listener 0 must therefore answer.
		deliver(8, 20);
		std::printf("same dispatcher %d\n", ListeningHost::registered[0] == ListeningHost::registered[8]);
	}

	// Seven listeners take seven of the eight slots; the host refuses the eighth, whose slot
	// is given back, so that a later listener takes it and runs.
	MQ_CHILD_SCENARIO(listener_after_a_refused_one)
	{
		write_address_library();
		const auto load = ListeningHost::load_interface();
		SFSE::Init(&load);
		// Were the refused listener's slot kept, seven accepted and one refused would fill all
		// eight, and "later" would fail as well.
		const bool registered[] = {
			SFSE::register_listener("A", numbered_listener<0>),
			SFSE::register_listener("A", numbered_listener<1>),
			SFSE::register_listener("A", numbered_listener<2>),
			SFSE::register_listener("A", numbered_listener<3>),
			SFSE::register_listener("A", numbered_listener<4>),
			SFSE::register_listener("A", numbered_listener<5>),
			SFSE::register_listener("A", numbered_listener<6>),
			SFSE::register_listener("refused", numbered_listener<7>),
			SFSE::register_listener("later", numbered_listener<8>),
		};
		for (const auto result : registered) {
			std::printf("%d", result);
		}
		std::printf("\nthe host holds %zu\n", ListeningHost::registered.size());
		// Without the eighth registration, deliver would throw; skipping it lets the child end
		// normally and the test show its output.
		if (ListeningHost::registered.size() == 8) {
			deliver(7, 30);
		}
	}

	MQ_CHILD_SCENARIO(refusing_listener)
	{
		write_address_library();
		const auto load = ListeningHost::load_interface();
		SFSE::Init(&load);
		(void)SFSE::register_listener("SFSE", refusing_listener);
		deliver(0, 0);
		// Reached only if the exception did not end the process; the test checks that this text is
		// absent.
		std::puts("ran on");
	}

	TEST(Listeners, EachRunsThroughADispatcherOfItsOwnAndTheNinthIsRefused)
	{
		const ScenarioFolder folder;
		const auto           result = test::run_child("nine_listeners", { folder.path, {}, false });
		ASSERT_EQ(result.exit_code, 0u) << result.output;
		// Ten digits, one per registration: the ninth is 0, and the repeat of listener 0 for "B"
		// is 1, so the host holds 9.
		EXPECT_NE(result.output.find("1111111101\nthe host holds 9\n"), std::string::npos) << result.output;
		EXPECT_NE(result.output.find("listener 0 got message 10\nlistener 7 got message 17\nlistener 0 got message 20\nsame dispatcher 1\n"), std::string::npos) << result.output;
		EXPECT_NE(read_log(".log").find("] [E] Failed to register messaging listener for ninth\r\n"), std::string::npos) << read_log(".log");
	}

	TEST(Listeners, SlotOfAListenerThatTheHostRefusesIsGivenBackForALaterOne)
	{
		const ScenarioFolder folder;
		const auto           result = test::run_child("listener_after_a_refused_one", { folder.path, {}, false });
		ASSERT_EQ(result.exit_code, 0u) << result.output;
		// The eighth digit is the host's refusal, the ninth the later listener, found at index 7
		// of the 8 held.
		EXPECT_NE(result.output.find("111111101\nthe host holds 8\nlistener 8 got message 30\n"), std::string::npos) << result.output;
		EXPECT_NE(read_log(".log").find("] [E] Failed to register messaging listener for refused\r\n"), std::string::npos) << read_log(".log");
	}

	TEST(Listeners, WhatAListenerThrowsBecomesTheFatalReportAtThePlaceThatRefused)
	{
		const ScenarioFolder folder;
		const auto           result = test::run_child("refusing_listener", { folder.path, {}, false });
		EXPECT_EQ(result.exit_code, 1u) << result.output;
		// Must stop the test on failure, as the lines below read the first box.
		ASSERT_EQ(result.boxes.size(), 1u) << result.output;
		EXPECT_TRUE(result.boxes[0].text.ends_with("): the listener refuses")) << result.boxes[0].text;
		// The report must name this source file, where the listener throws, so moving or renaming
		// the file means changing this text.
		EXPECT_NE(result.boxes[0].text.find("tests/wine/ApiTest.cpp("), std::string::npos) << result.boxes[0].text;
		EXPECT_EQ(result.output.find("ran on"), std::string::npos) << result.output;
	}
}
