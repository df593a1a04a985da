/*
 * Checks how the plug-in ends the game when it cannot go on: one message box, exit code 1 and a
 * critical record. Each row of the table at the end names a child scenario that sets up one fault,
 * most often in the address library, and gives the message expected from it. The child reports its
 * steps as it goes, and the parent process compares the last one with the row, which shows where
 * the run stopped. The parent also plants an old log beforehand, to tell whether the plug-in had
 * set up its own log by then.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>

#include "Game.h"
#include "Host.h"
#include "OddRoutines.h"
#include "Scenario.h"
#include "Steps.h"

namespace
{
	using host::Platform;

	// Loads with the given library bytes, then plays a patched session. Each step is
	// reported as it is reached, so that the test sees where the fatal report came.
	void play_with(const host::Setup& a_setup, std::span<const std::byte> a_library, Platform a_library_platform)
	{
		// The game's global points at this local, so the frames have to be played before the
		// function returns.
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ a_setup };
		host::write_library(a_library_platform, a_library);
		// The report is made after load_plugin returns. A fatal end inside it leaves no "load"
		// value, which the table writes as an empty last stage; an end while message 0 is handled
		// leaves "load=true".
		report("load", host.load_plugin() ? "true" : "false");
		host.send_message(0);
		report("stage", "patched");
		play_frame("press", 1.0f, 0.0f);
		play_frame("release", 0.0f, 0.5f);
		report("stage", "released");
	}

	// For cases where the host's platform and the library's agree and the rest of the setup keeps
	// its defaults.
	void play_with(std::span<const std::byte> a_library, Platform a_platform = Platform::steam)
	{
		play_with({ .platform = a_platform }, a_library, a_platform);
	}

	// Takes the bytes by value, so the caller's library stays whole. A length above the current
	// size would pad with zeros instead of cutting.
	std::vector<std::byte> cut(std::vector<std::byte> a_bytes, std::size_t a_length)
	{
		a_bytes.resize(a_length);
		return a_bytes;
	}

	MQ_CHILD_SCENARIO(null_load_interface)
	{
		play_with({ .null_load_interface = true }, host::encode_library(), Platform::steam);
	}

	// The two platforms use different file names: the library is written as
	// versionlib-1-14-74-0.bin, while the store build asks for versionlib-1-14-74-0-1.bin and
	// reports that one as not found.
	MQ_CHILD_SCENARIO(store_build_with_steam_library)
	{
		play_with({ .platform = Platform::microsoft_store }, host::encode_library(), Platform::steam);
	}

	// The real host passes over a plug-in whose game folder lacks versionlib-A-B-C-0.bin, so
	// the plug-in's own checks of that file are reached only past the host's rules.
	MQ_CHILD_SCENARIO(steam_build_with_store_library)
	{
		play_with({ .platform = Platform::steam, .skip_loading_rules = true }, host::encode_library(), Platform::microsoft_store);
	}

	MQ_CHILD_SCENARIO(library_is_a_folder)
	{
		// A folder under the library's name exists but cannot be read as a file, so the expected
		// message is the one about opening, not the one about a missing file.
		std::filesystem::create_directories(host::library_path(Platform::steam));
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ { .skip_loading_rules = true } };
		report("load", host.load_plugin() ? "true" : "false");
	}

	MQ_CHILD_SCENARIO(unsupported_format)
	{
		auto bytes = host::encode_library();
		// The format number starts at the first byte; the 3 set here comes back in the expected
		// message, beside the supported version 2.
		bytes[0] = std::byte{ 3 };
		play_with(bytes);
	}

	MQ_CHILD_SCENARIO(library_of_another_version)
	{
		play_with(host::encode_library({ .version = { 1, 8, 87, 0 } }));
	}

	MQ_CHILD_SCENARIO(library_cut_in_the_entries)
	{
		// Bytes enough for the count, but the last entry cut short.
		const auto library = host::encode_library();
		play_with(cut(library, library.size() - 1));
	}

	MQ_CHILD_SCENARIO(store_library_cut_in_the_header)
	{
		// Ten bytes end inside the header, before any entry. The expected message is the same kind
		// as for a cut in the entries, with the store's file name and platform.
		play_with({ .platform = Platform::microsoft_store, .skip_loading_rules = true }, cut(host::encode_library(), 10), Platform::microsoft_store);
	}

	MQ_CHILD_SCENARIO(unhandled_entry_type)
	{
		auto bytes = host::encode_library();
		// The OR sets one more bit in the first entry's leading byte and keeps the others, so the
		// header still reads as valid and the failure comes at the entry.
		bytes[host::first_entry_offset()] |= std::byte{ 0x08 };
		play_with(bytes);
	}

	MQ_CHILD_SCENARIO(library_without_entries)
	{
		play_with(host::encode_library({ .empty = true }));
	}

	MQ_CHILD_SCENARIO(library_without_the_routine)
	{
		// The library is sound apart from the one missing ID, so the load succeeds and the failure
		// waits until message 0, when the routine is looked up.
		play_with(host::encode_library({ .omitted_ids = { game::sprint_routine_id } }));
	}

	MQ_CHILD_SCENARIO(library_without_the_player)
	{
		// Here the patch itself succeeds; the missing ID is noticed when the first frame is
		// played, after "patched" is reported.
		play_with(host::encode_library({ .omitted_ids = { game::player_pointer_id } }));
	}

	MQ_CHILD_SCENARIO(branch_pool_out_of_reach)
	{
		// A near call on x64 has a signed 32-bit displacement, about 2 GB either way, so a stub
		// farther off cannot be encoded.
		play_with({ .pool = host::BranchPool::out_of_reach }, host::encode_library(), Platform::steam);
	}

	std::string library_in(const std::filesystem::path& a_folder, const std::string& a_file)
	{
		return a_folder.string() + "\\Data\\SFSE\\Plugins\\" + a_file;
	}

	std::string not_found(const std::filesystem::path& a_folder, const char* a_file)
	{
		return "Failed to find address library file: \n" + library_in(a_folder, a_file);
	}

	std::string not_located(const std::filesystem::path& a_folder, const char* a_file, const char* a_platform)
	{
		// The test compares the message in full, so each space and line break counts. The version
		// is written out here and in the table's file names, and has to change with the game's
		// build.
		return "Failed to locate an appropriate address library with the path: " + library_in(a_folder, a_file) +
			   "\nThis means you are either missing the address library for this specific version of the game or running on unsupported platform."
			   "\nPlease continue to the mod page for address library to download an appropriate version or platform. "
			   "\nIf one is not available, then it is likely that address library has not yet added support for this version of the game or this platform."
			   "\nCurrent version: 1.14.74.0\nCurrent platform: " +
			   a_platform;
	}

	std::string id_not_found(const char* a_id)
	{
		return std::string{ "Failed to find the id within the address library: " } + a_id +
			   "\nCompiled IDDatabase version: 2"
			   "\nThis means this script extender plugin is incompatible with the address library for this version of the game, and thus does not support it.";
	}

	struct Fatal
	{
		// Serves both as the child scenario to run and as the test's name, so it has to be unique
		// and made of letters, digits and underscores, as GoogleTest requires.
		const char*                                              scenario;
		// A function of the folder, because some messages quote the library's full path, which is
		// known once the test has made its folder.
		std::function<std::string(const std::filesystem::path&)> message;
		bool                                                     log_set_up;  // the report comes after the log's setup
		const char*                                              last_stage;  // what the scenario reached before it
	};

	// Test names show the scenario rather than the bytes of the case.
	void PrintTo(const Fatal& a_case, std::ostream* a_out)
	{
		*a_out << a_case.scenario;
	}

	// Wraps a message that does not depend on the folder. The text is captured by copy, since the
	// parameter is gone when the test calls the inner function.
	const auto fixed = [](std::string a_message) { return [=](const std::filesystem::path&) { return a_message; }; };

	constexpr char earlier_log[] = "[01:02:03.004] [ 17  ] [I] Moravelquintarde v5.0.0.0\r\nan earlier run\r\n";

	class FatalReport : public ::testing::TestWithParam<Fatal>
	{};

	TEST_P(FatalReport, ShowsTheBoxLogsTheRecordAndEndsTheGameWithExitCodeOne)
	{
		const auto& fatal = GetParam();
		const auto  folder = fresh_scenario_folder();
		std::filesystem::create_directories(plugin_log_path().parent_path());
		// The temporary stream closes at the end of this statement, so the old log is complete on
		// disk before the child starts. Binary mode keeps its line ends exact for the comparison
		// below.
		std::ofstream{ plugin_log_path(), std::ios::binary | std::ios::trunc } << earlier_log;

		const auto run = run_scenario(fatal.scenario, folder);
		const auto message = fatal.message(folder);
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		const auto& box = run.child.boxes[0];
		EXPECT_EQ(box.caption, "Moravelquintarde.dll");
		// Splits source from message: "plugin/Plugin.cpp(12): interface is null" has the separator
		// at 20, so the part up to 21 is the source with its line, and the message starts at 23.
		const auto separator = box.text.find("): ");
		ASSERT_NE(separator, std::string::npos) << box.text;
		// A source relative to the project's root, "plugin/Plugin.cpp", or below "src":
		// nothing of the folder the plug-in was built in.
		EXPECT_TRUE(std::regex_match(box.text.substr(0, separator + 1), std::regex{ R"((plugin|REL|SFSE|support)/\w+\.cpp\(\d+\))" })) << box.text;
		EXPECT_EQ(box.text.substr(separator + 3), message);

		// The reports come in the order they were made, so the last one is the furthest step
		// reached before the end.
		const auto stages = run.sequence({ "load", "stage" });
		EXPECT_EQ(stages.empty() ? std::string{} : stages.back(), fatal.last_stage);

		const auto log = read_file(plugin_log_path());
		if (fatal.log_set_up) {
			EXPECT_TRUE(log.starts_with("[")) << log;
			EXPECT_EQ(log.find("an earlier run"), std::string::npos) << log;
			// The critical record has to be the log's last line: nothing may be written after it.
			EXPECT_TRUE(log.ends_with("] [C] " + message + "\r\n")) << log;
		} else {
			// A failure before the setup must leave the old log untouched, byte for byte.
			EXPECT_EQ(log, earlier_log);
			// Before the setup the record goes to standard output.
			EXPECT_NE(run.child.output.find(message), std::string::npos) << run.child.output;
		}
	}

	// In the last row the player pointer would start 4 bytes before the image's end, so an 8-byte
	// read would run 4 bytes past it; the row before it starts exactly at the end.
	INSTANTIATE_TEST_SUITE_P(E2E, FatalReport,
		::testing::Values(
			Fatal{ "null_load_interface", fixed("interface is null"), false, "" },
			Fatal{ "store_build_with_steam_library", [](const auto& a_folder) { return not_found(a_folder, "versionlib-1-14-74-0-1.bin"); }, false, "" },
			Fatal{ "steam_build_with_store_library", [](const auto& a_folder) { return not_found(a_folder, "versionlib-1-14-74-0.bin"); }, false, "" },
			Fatal{ "library_is_a_folder", fixed("failed to open address library file"), false, "" },
			Fatal{ "unsupported_format",
				fixed("Unsupported address library format: 3\nCompiled IDDatabase version: 2\nThis means this script extender plugin is incompatible with the address library available for this version of the game, and thus does not support it."),
				false, "" },
			Fatal{ "library_of_another_version", fixed("Address library version mismatch.\nRead-in: 1.8.87.0"), false, "" },
			Fatal{ "library_cut_in_the_entries", [](const auto& a_folder) { return not_located(a_folder, "versionlib-1-14-74-0.bin", "Steam"); }, false, "" },
			Fatal{ "store_library_cut_in_the_header", [](const auto& a_folder) { return not_located(a_folder, "versionlib-1-14-74-0-1.bin", "Microsoft Store"); }, false, "" },
			Fatal{ "unhandled_entry_type", fixed("unhandled type"), false, "" },
			Fatal{ "library_without_entries",
				[](const auto& a_folder) {
					return "The address library file is damaged: " + library_in(a_folder, "versionlib-1-14-74-0.bin") + "\nIts header says it holds no entries.\nDownload the Address Library again.";
				},
				false, "" },
			Fatal{ "library_without_the_routine", fixed(id_not_found("129187")), true, "load=true" },
			Fatal{ "library_without_the_player", fixed(id_not_found("865059")), true, "stage=patched" },
			Fatal{ "branch_pool_out_of_reach", fixed("displacement is out of range"), true, "load=true" },
			// The address library leads the patch, or the player pointer, where the game has
			// nothing of the kind: nothing is written.
			Fatal{ "site_holds_another_instruction",
				[](const auto&) { return odd::unexpected_code(game::image_offset(reinterpret_cast<const void*>(&game_routine_without_call)) + game::call_site_offset, odd::without_call_bytes); },
				true, "load=true" },
			Fatal{ "site_in_the_games_data",
				[](const auto&) { return odd::unexpected_code(game::image_offset(game_routine_in_data) + game::call_site_offset, odd::unread_bytes); },
				true, "load=true" },
			Fatal{ "player_pointer_past_the_image", [](const auto&) { return odd::unexpected_player_pointer(game::image_size()); }, true, "stage=patched" },
			Fatal{ "player_pointer_across_the_image_end", [](const auto&) { return odd::unexpected_player_pointer(game::image_size() - 4); }, true, "stage=patched" }),
		[](const auto& a_info) { return std::string{ a_info.param.scenario }; });
}
