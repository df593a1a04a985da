#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fmt/format.h>
#include <limits>

#include "Game.h"
#include "Host.h"
#include "OddRoutines.h"
#include "Scenario.h"
#include "Steps.h"
#include "support/UniqueVirtualMemory.h"

namespace odd
{
	std::string unexpected_code(std::uint64_t a_site_offset, std::string_view a_bytes)
	{
		return fmt::format("Unexpected code at the patch site, offset 0x{:X}: {}\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.",
			a_site_offset, a_bytes);
	}

	std::string unexpected_player_pointer(std::uint64_t a_offset)
	{
		return fmt::format("Unexpected address for the player pointer, offset 0x{:X}: outside the game's image\nThis means this script extender plugin is incompatible with this version of the game, and thus does not support it.",
			a_offset);
	}

	std::string foreign_call(std::uint64_t a_site_offset, std::uint64_t a_target, std::string_view a_module)
	{
		return fmt::format("The patch site at offset 0x{:X} already calls 0x{:X} ({}), most likely another plug-in's patch; it is left as it is", a_site_offset, a_target, a_module);
	}
}

namespace
{
	constexpr std::uint64_t granularity = 0x10000;
	constexpr std::size_t   page_size = 0x1000;

	// A page of the given kind in the first free granule after the game's image, within
	// reach of its code, in memory that no module owns.
	support::UniqueVirtualMemory page_near_the_game(DWORD a_allocation, DWORD a_protection)
	{
		const auto end = game::image_base() + game::image_size();
		for (auto address = (end + granularity - 1) & ~(granularity - 1);; address += granularity) {
			if (const auto page = ::VirtualAlloc(reinterpret_cast<void*>(address), page_size, a_allocation, a_protection)) {
				return support::UniqueVirtualMemory{ page };
			}
		}
	}

	// Points the game's sprint call at a_target, as another plug-in that patched it would.
	void redirect_sprint_call(std::uintptr_t a_target)
	{
		const auto site = const_cast<std::uint8_t*>(game::call_site());
		const auto displacement = static_cast<std::int32_t>(a_target - reinterpret_cast<std::uintptr_t>(site + game::call_length));
		DWORD      previous = 0;
		::VirtualProtect(site, game::call_length, PAGE_EXECUTE_READWRITE, &previous);
		std::memcpy(site + 1, &displacement, sizeof(displacement));
		::VirtualProtect(site, game::call_length, previous, &previous);
		::FlushInstructionCache(::GetCurrentProcess(), site, game::call_length);
	}

	// Loads, then points an ID of the shared table elsewhere before the first message, and
	// plays: as if the address library said so.
	void play_retargeted(std::uint64_t a_id, std::uint64_t a_offset)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ {} };
		start_game(host);
		host::SharedTable{ host::Platform::steam }.retarget(a_id, a_offset);
		host.send_message(0);
		report("stage", "patched");
		play_frame("press", 1.0f, 0.0f);
		play_frame("release", 0.0f, 0.5f);
		report("stage", "released");
	}

	// The rows of the FatalReport table.
	MQ_CHILD_SCENARIO(site_holds_another_instruction)
	{
		play_retargeted(game::sprint_routine_id, game::image_offset(reinterpret_cast<const void*>(&game_routine_without_call)));
	}

	MQ_CHILD_SCENARIO(site_in_the_games_data)
	{
		play_retargeted(game::sprint_routine_id, game::image_offset(game_routine_in_data));
	}

	MQ_CHILD_SCENARIO(player_pointer_past_the_image)
	{
		play_retargeted(game::player_pointer_id, game::image_size());
	}

	MQ_CHILD_SCENARIO(player_pointer_across_the_image_end)
	{
		play_retargeted(game::player_pointer_id, game::image_size() - 4);
	}

	MQ_CHILD_SCENARIO(site_in_unreadable_memory)
	{
		const auto reserved = page_near_the_game(MEM_RESERVE, PAGE_NOACCESS);
		report("routine_offset", std::to_string(game::image_offset(reserved.get())));
		play_retargeted(game::sprint_routine_id, game::image_offset(reserved.get()));
	}

	// The address library's offset for the sprint routine leads the site to the end of the
	// address space: its last bytes, where the site's end wraps round to 0, or round past it
	// into the game's own headers, which are readable but not code.
	void play_with_the_routine_at(std::uint64_t a_offset)
	{
		report("site_offset", std::to_string(a_offset + game::call_site_offset));
		play_retargeted(game::sprint_routine_id, a_offset);
	}

	MQ_CHILD_SCENARIO(site_in_the_last_bytes_of_the_address_space)
	{
		constexpr std::uint64_t site = std::numeric_limits<std::uint64_t>::max() - 1;
		play_with_the_routine_at(site - game::call_site_offset - game::image_base());
	}

	MQ_CHILD_SCENARIO(site_wrapping_round_into_the_games_headers)
	{
		play_with_the_routine_at(std::numeric_limits<std::uint64_t>::max());
	}

	class SiteOutsideTheCode : public ::testing::TestWithParam<const char*>
	{};

	TEST_P(SiteOutsideTheCode, EndsInTheFatalReportNamingTheOffsetWithoutReadingIt)
	{
		const auto run = run_scenario(GetParam());
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		const auto message = odd::unexpected_code(std::stoull(run.value("site_offset")), odd::unread_bytes);
		EXPECT_TRUE(run.child.boxes[0].text.ends_with("): " + message)) << run.child.boxes[0].text;
		const auto log = read_file(plugin_log_path());
		EXPECT_TRUE(log.ends_with("] [C] " + message + "\r\n")) << log;
		EXPECT_EQ(run.sequence({ "load", "stage" }), std::vector<std::string>{ "load=true" });
	}

	INSTANTIATE_TEST_SUITE_P(E2E, SiteOutsideTheCode,
		::testing::Values("site_in_the_last_bytes_of_the_address_space", "site_wrapping_round_into_the_games_headers"),
		[](const auto& a_info) { return std::string{ a_info.param }; });

	TEST(PatchSite, UnreadableSiteIsReportedWithoutTouchingIt)
	{
		const auto run = run_scenario("site_in_unreadable_memory");
		EXPECT_EQ(run.child.exit_code, 1u) << run.child.output;
		ASSERT_EQ(run.child.boxes.size(), 1u) << run.child.output;
		const auto offset = std::stoull(run.value("routine_offset")) + game::call_site_offset;
		EXPECT_TRUE(run.child.boxes[0].text.ends_with("): " + odd::unexpected_code(offset, "?? ?? ?? ?? ??"))) << run.child.boxes[0].text;
		EXPECT_EQ(run.sequence({ "load", "stage" }).back(), "load=true");
	}

	// Another sprint plug-in has patched the same call before this one sees it: the call is
	// left to it, nothing is taken from the trampoline, and the game runs on through it.
	void play_with_the_call_redirected_to(std::uintptr_t a_target)
	{
		game::PlayerObject player;
		game_player = &player;
		host::Host host{ {} };
		redirect_sprint_call(a_target);
		report("foreign_target", std::to_string(a_target));
		start_game(host);
		host.send_message(0);
		host.send_message(0);
		report("site_target", std::to_string(game::call_target(game::call_site())));
		report("pool", hex_bytes(host.pool_page().first(host::branch_pool_size + 4)));
		play_press_hold_release();
	}

	MQ_CHILD_SCENARIO(call_redirected_to_no_module)
	{
		const auto             page = page_near_the_game(MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
		constexpr std::uint8_t jump[] = { 0xFF, 0x25, 0, 0, 0, 0 };
		const auto             check = reinterpret_cast<std::uint64_t>(&game_sprint_check);
		std::memcpy(page.get(), jump, sizeof(jump));
		std::memcpy(page.get() + sizeof(jump), &check, sizeof(check));
		play_with_the_call_redirected_to(reinterpret_cast<std::uintptr_t>(page.get()));
	}

	MQ_CHILD_SCENARIO(call_redirected_into_a_module)
	{
		play_with_the_call_redirected_to(reinterpret_cast<std::uintptr_t>(&other_plugin_stub));
	}

	struct Redirect
	{
		const char* scenario;
		const char* module;
	};

	void PrintTo(const Redirect& a_case, std::ostream* a_out)
	{
		*a_out << a_case.scenario;
	}

	class AnotherPluginsPatch : public ::testing::TestWithParam<Redirect>
	{};

	TEST_P(AnotherPluginsPatch, IsLeftAsItIsWithAnErrorRecordAndTheGameRunsOn)
	{
		const auto& redirect = GetParam();
		const auto  run = run_scenario(redirect.scenario);
		ASSERT_EQ(run.child.exit_code, 0u) << run.child.output;
		EXPECT_TRUE(run.child.boxes.empty());
		EXPECT_EQ(run.value("load"), "true");

		const auto target = std::stoull(run.value("foreign_target"));
		EXPECT_EQ(std::stoull(run.value("site_target")), target);
		EXPECT_EQ(run.value("pool"), "CC CC CC CC CC CC CC CC CC CC CC CC CC CC CC CC 5A 5A 5A 5A");
		// The other plug-in passes the call on to the game's own check.
		EXPECT_EQ(run.sequence({ "press", "held", "release" }), (std::vector<std::string>{ "press=true 04", "held=true 04", "held=true 04", "release=false 04" }));

		// Once for each message of type 0, and nothing else of its kind.
		const auto record = "] [E] " + odd::foreign_call(game::image_offset(game::call_site()), target, redirect.module) + "\r\n";
		const auto log = read_file(plugin_log_path());
		const auto first = log.find(record);
		ASSERT_NE(first, std::string::npos) << log;
		EXPECT_NE(log.find(record, first + 1), std::string::npos) << log;
		EXPECT_EQ(log.find(record, log.find(record, first + 1) + 1), std::string::npos) << log;
		EXPECT_EQ(log.find("] [E] ", log.find(record, first + 1) + 1), std::string::npos) << log;
	}

	INSTANTIATE_TEST_SUITE_P(E2E, AnotherPluginsPatch,
		::testing::Values(
			Redirect{ "call_redirected_to_no_module", "no module" },
			Redirect{ "call_redirected_into_a_module", "e2e_tests.exe" }),
		[](const auto& a_info) { return std::string{ a_info.param.scenario }; });
}
