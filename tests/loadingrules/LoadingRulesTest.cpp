/*
 * Checks the rules by which a host release accepts or refuses a plug-in's version record. The
 * parameterised test starts from one good record, applies a case's edit, finds the era of the game
 * build and compares the refusal that host_refusal returns, where no value means the plug-in
 * loads. The other tests cover signature-based records across builds, the choice of era, and the
 * packing of versions. Nothing is loaded: the rules are plain functions over a record, an era and
 * a description of the running game.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "SFSE/LoadingRules.h"

namespace
{
	using REL::Version;
	using SFSE::PluginVersionRecord;
	namespace message = SFSE::host_message;
	using address = PluginVersionRecord::address_independence_bits;
	using structure = PluginVersionRecord::structure_independence_bits;

	// A record like this plug-in's: format-2 IDs, the 1.14.70 layout, nothing listed.
	PluginVersionRecord format_2_record()
	{
		// compatible_versions must stay zero here: the case list_ends_at_the_first_zero fills only
		// slot 1 and relies on slot 0 ending the list.
		PluginVersionRecord record{};
		record.data_version = PluginVersionRecord::current_data_version;
		// An empty name is a refusal of its own, so one character is needed to reach the later
		// checks.
		record.name[0] = 'p';
		record.address_independence = address::address_library_format_2;
		record.structure_independence = structure::layout_1_14_70;
		return record;
	}

	// One row of the table: the record from format_2_record after edit, judged for a running game
	// build. The last two members have defaults, so a row names them only when it tests them.
	struct Case
	{
		const char*                               what;
		Version                                   game;
		std::function<void(PluginVersionRecord&)> edit;
		// Compared as a whole, so a refusal for the wrong reason fails as well.
		std::optional<std::string_view>           refusal;  // none: loaded
		bool                                      library_present{ true };
		// Without a value the host's version is unknown and the minimum is not enforced: even a
		// required 0xFFFFFFFF loads.
		std::optional<std::uint32_t>              extender_version{};
	};

	// GoogleTest finds this by argument-dependent lookup, so it must stay in Case's namespace;
	// otherwise a failure would show the parameter as raw bytes.
	void PrintTo(const Case& a_case, std::ostream* a_out)
	{
		*a_out << a_case.what;
	}

	const auto unchanged = [](PluginVersionRecord&) {};

	class HostRefusal : public ::testing::TestWithParam<Case>
	{};

	TEST_P(HostRefusal, FollowsTheHostsChecksInItsOrder)
	{
		const auto& test = GetParam();
		auto        record = format_2_record();
		test.edit(record);
		const auto era = SFSE::host_era_for(test.game);
		// Has to be an ASSERT, since era is dereferenced next.
		ASSERT_NE(era, nullptr);
		EXPECT_EQ(SFSE::host_refusal(record, *era, { test.game, test.library_present, test.extender_version }), test.refusal);
	}

	// Listed versions are in packed form: 0x010E04A0 is 1.14.74 and 0x010D03D0 is 1.13.61. In
	// listed_build_the_bits_refuse the running 1.13.61 stands in slot 1 behind 1.14.74, and the
	// record loads although its layout bit does not fit that build. Rows that hold two faults at
	// once fix the order of the checks: the message expected is that of the earlier one. The first
	// member becomes part of the test's name, so it must be unique and hold only letters, digits
	// and underscores.
	INSTANTIATE_TEST_SUITE_P(LoadingRules, HostRefusal,
		::testing::Values(
			// The record's two bits: the 1.14.70 layout, and format-2 IDs.
			Case{ "first_build", { 1, 7, 23, 0 }, unchanged, message::incompatible_game },
			Case{ "last_initial_layout_build", { 1, 7, 36, 0 }, unchanged, message::incompatible_game },
			Case{ "first_1_8_86_layout_build", { 1, 8, 86, 0 }, unchanged, message::incompatible_game },
			Case{ "last_1_8_86_layout_build", { 1, 13, 61, 0 }, unchanged, message::incompatible_game },
			Case{ "build_1_14_70", { 1, 14, 70, 0 }, unchanged, std::nullopt },
			Case{ "build_1_14_74", { 1, 14, 74, 0 }, unchanged, std::nullopt },
			Case{ "build_part_is_not_looked_at", { 1, 14, 74, 9 }, unchanged, std::nullopt },
			Case{ "first_format_5_build", { 1, 15, 216, 0 }, unchanged, message::incompatible_game },
			Case{ "later_format_5_build", { 1, 16, 0, 0 }, unchanged, message::incompatible_game },
			Case{ "format_5_ids_on_a_format_5_build", { 1, 15, 216, 0 }, [](auto& a_record) { a_record.address_independence = address::address_library_format_5; }, std::nullopt },
			Case{ "no_structures_on_the_first_build", { 1, 7, 23, 0 }, [](auto& a_record) { a_record.structure_independence = structure::no_structures; }, std::nullopt },
			// The order of the checks.
			Case{ "bad_data_before_an_empty_name", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.data_version = 0; a_record.name[0] = '\0'; }, message::bad_version_data },
			Case{ "empty_name", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.name[0] = '\0'; }, message::no_name },
			Case{ "no_library_file", { 1, 14, 74, 0 }, unchanged, message::address_library_missing, false },
			Case{ "no_library_file_before_an_incompatible_build", { 1, 8, 86, 0 }, unchanged, message::address_library_missing, false },
			Case{ "signatures_need_no_library_file", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.address_independence = address::signatures; }, std::nullopt, false },
			// Version-dependent records: the running build must be listed.
			Case{ "reserved_breaking_makes_it_dependent", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.reserved_breaking = 1; }, message::incompatible_game },
			Case{ "dependent_and_listed", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.reserved_breaking = 1; a_record.compatible_versions[0] = 0x010E04A0; }, std::nullopt },
			Case{ "listed_build_the_bits_refuse", { 1, 13, 61, 0 }, [](auto& a_record) { a_record.compatible_versions[0] = 0x010E04A0; a_record.compatible_versions[1] = 0x010D03D0; }, std::nullopt },
			Case{ "list_ends_at_the_first_zero", { 1, 13, 61, 0 }, [](auto& a_record) { a_record.compatible_versions[1] = 0x010D03D0; }, message::incompatible_game },
			Case{ "last_list_slot", { 1, 13, 61, 0 }, [](auto& a_record) { std::ranges::fill(a_record.compatible_versions, 0x010D03D0); }, std::nullopt },
			// The minimum host, when the host's own version is known.
			Case{ "newer_host_required", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.extender_version_required = 0x00020000; }, message::newer_extender_required, true, 0x0001FFF0 },
			Case{ "host_just_new_enough", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.extender_version_required = 0x00020000; }, std::nullopt, true, 0x00020000 },
			Case{ "host_version_unknown", { 1, 14, 74, 0 }, [](auto& a_record) { a_record.extender_version_required = 0xFFFFFFFF; }, std::nullopt }),
		[](const auto& a_info) { return std::string{ a_info.param.what }; });

	// Every host release accepts signatures: a plug-in that finds its places by pattern loads
	// on every build whose layout its structure bits name, with no library file, and is
	// refused where they name another layout.
	TEST(LoadingRules, SignaturesLoadWithoutALibraryWhereverTheStructureBitsFit)
	{
		// The builds include both ends of the first two layout ranges, and other varies so that
		// older and newer layouts are both refused.
		const struct
		{
			Version       game;
			std::uint32_t fitting;  // the layout of the build's host
			std::uint32_t other;    // a layout that host does not accept
		} builds[] = {
			{ { 1, 7, 23, 0 }, structure::initial_layout, structure::layout_1_8_86 },
			{ { 1, 7, 36, 0 }, structure::initial_layout, structure::layout_1_14_70 },
			{ { 1, 8, 86, 0 }, structure::layout_1_8_86, structure::initial_layout },
			{ { 1, 13, 61, 0 }, structure::layout_1_8_86, structure::layout_1_14_70 },
			{ { 1, 14, 70, 0 }, structure::layout_1_14_70, structure::layout_1_8_86 },
			{ { 1, 14, 74, 0 }, structure::layout_1_14_70, structure::initial_layout },
			{ { 1, 15, 216, 0 }, structure::layout_1_14_70, structure::layout_1_8_86 },
			{ { 1, 15, 222, 0 }, structure::layout_1_14_70, structure::initial_layout },
		};
		for (const auto& build : builds) {
			SCOPED_TRACE(build.game.to_text("."));
			const auto era = SFSE::host_era_for(build.game);
			ASSERT_NE(era, nullptr);
			// The false says that no library file is present, which would refuse a record that
			// relies on library IDs.
			const SFSE::RunningGame without_library{ build.game, false, std::nullopt };
			auto                    record = format_2_record();
			record.address_independence = address::signatures;
			// The third value sets a bit this host does not accept beside one it does: a single
			// fitting bit is enough, and the extra one does no harm.
			for (const auto bits : { build.fitting, structure::no_structures, build.fitting | build.other }) {
				record.structure_independence = bits;
				EXPECT_EQ(SFSE::host_refusal(record, *era, without_library), std::nullopt) << bits;
			}
			// Without the fitting bit the same record is refused, so the acceptances above do not
			// come from signatures alone.
			record.structure_independence = build.other;
			EXPECT_EQ(SFSE::host_refusal(record, *era, without_library), message::incompatible_game);
		}
	}

	// The probes sit on or just below the starts of eras: 1.8.85 still belongs to the first and
	// 1.15.215 to the third, while 2.0.0 falls in the last, which has no upper end.
	TEST(LoadingRules, EraOfABuildIsTheLastThatStartsAtOrBeforeIt)
	{
		// Builds older than the first era have none, so callers must check for null before they
		// use the result.
		EXPECT_EQ(SFSE::host_era_for({ 1, 7, 22, 0 }), nullptr);
		EXPECT_EQ(SFSE::host_era_for({ 1, 6, 99, 0 }), nullptr);
		const auto eras = SFSE::host_eras();
		ASSERT_EQ(eras.size(), 4u);
		// Addresses are compared, not contents: host_era_for must point into the same storage that
		// host_eras shows.
		EXPECT_EQ(SFSE::host_era_for({ 1, 7, 23, 0 }), &eras[0]);
		EXPECT_EQ(SFSE::host_era_for({ 1, 8, 85, 0 }), &eras[0]);
		EXPECT_EQ(SFSE::host_era_for({ 1, 13, 61, 0 }), &eras[1]);
		EXPECT_EQ(SFSE::host_era_for({ 1, 14, 70, 0 }), &eras[2]);
		EXPECT_EQ(SFSE::host_era_for({ 1, 15, 215, 0 }), &eras[2]);
		EXPECT_EQ(SFSE::host_era_for({ 2, 0, 0, 0 }), &eras[3]);
	}

	TEST(LoadingRules, VersionsPackAndTheLibraryFileHasNoPlatformSuffix)
	{
		// Major and minor take a byte each and the third part sits above the low four bits: 74 is
		// 0x4A, which gives 0x4A0.
		EXPECT_EQ(SFSE::pack_version({ 1, 14, 74, 0 }), 0x010E04A0u);
		// 216 is 0xD8 and gives 0xD80; the fourth part, 7, is dropped.
		EXPECT_EQ(SFSE::pack_version({ 1, 15, 216, 7 }), 0x010F0D80u);
		// The largest values that fit, 8, 8 and 12 bits, survive the round trip without spilling
		// into each other.
		EXPECT_EQ(Version::from_packed(SFSE::pack_version({ 255, 255, 4095, 0 })), (Version{ 255, 255, 4095, 0 }));
		// The fourth part is dropped here too: 3 becomes 0 in the file name.
		EXPECT_EQ(SFSE::required_address_library_file({ 1, 14, 74, 3 }), "versionlib-1-14-74-0.bin");
	}
}
