/*
 * Predicts whether the host would refuse a plug-in's version record for a running game, and with
 * which message. The table of eras says which independence bits the host accepts from which game
 * version on; host_era_for picks the entry, and host_refusal checks the record against it. An
 * exact listing of the game version can stand in for version independence.
 */
#include "SFSE/LoadingRules.h"

#include <algorithm>
#include <array>

namespace SFSE
{
	namespace
	{
		using address_bits = PluginVersionRecord::address_independence_bits;
		using structure_bits = PluginVersionRecord::structure_independence_bits;

		// Must stay in ascending order of first_game, as host_era_for relies on it. Only
		// first_game decides; the ranges in the labels are text, so a game 1.14.0 falls under the
		// entry that starts at 1.8.86.
		constexpr std::array eras{
			HostEra{ "1.7.23 to 1.7.36", { 1, 7, 23, 0 },
				address_bits::signatures | address_bits::address_library_format_2,
				structure_bits::no_structures | structure_bits::initial_layout },
			HostEra{ "1.8.86 to 1.13.61", { 1, 8, 86, 0 },
				address_bits::signatures | address_bits::address_library_format_2,
				structure_bits::no_structures | structure_bits::layout_1_8_86 },
			HostEra{ "1.14.70 and 1.14.74", { 1, 14, 70, 0 },
				address_bits::signatures | address_bits::address_library_format_2,
				structure_bits::no_structures | structure_bits::layout_1_14_70 },
			HostEra{ "1.15.216 and later", { 1, 15, 216, 0 },
				address_bits::signatures | address_bits::address_library_format_5,
				structure_bits::no_structures | structure_bits::layout_1_14_70 },
		};

		constexpr std::uint32_t address_library_bits = address_bits::address_library_format_2 | address_bits::address_library_format_5;

		// Game builds compare by their first three parts, as the host packs them.
		bool served_from(const HostEra& a_era, const REL::Version& a_game) noexcept
		{
			return pack_version(a_era.first_game) <= pack_version(a_game);
		}

		// Matches on the packed version, so a fourth part in the game's version makes no
		// difference.
		bool is_listed(const PluginVersionRecord& a_record, const REL::Version& a_game) noexcept
		{
			return std::ranges::count(listed_game_versions(a_record), pack_version(a_game)) != 0;
		}
	}

	std::span<const HostEra> host_eras() noexcept
	{
		return eras;
	}

	const HostEra* host_era_for(const REL::Version& a_game) noexcept
	{
		// Finds the first era that starts after the game and steps back one: for 1.9.0 that is the
		// 1.14.70 entry, so the 1.8.86 one is returned. A game newer than every start gets the
		// last entry; one older than 1.7.23 gets null, which callers must handle before
		// host_refusal, as that takes a reference.
		const auto later = std::ranges::find_if(eras, [&](const HostEra& a_era) { return !served_from(a_era, a_game); });
		return later == eras.begin() ? nullptr : &*(later - 1);
	}

	bool is_version_independent(const PluginVersionRecord& a_record, const HostEra& a_era) noexcept
	{
		// One shared bit in each field is enough, but both fields need one. A record stating only
		// format 2 fails for the 1.15.216 era, which accepts signatures or format 5.
		return (a_record.address_independence & a_era.address_bits) != 0 && (a_record.structure_independence & a_era.structure_bits) != 0 && a_record.reserved_breaking == 0;
	}

	bool uses_address_library(const PluginVersionRecord& a_record) noexcept
	{
		return (a_record.address_independence & address_library_bits) != 0;
	}

	std::span<const std::uint32_t> listed_game_versions(const PluginVersionRecord& a_record) noexcept
	{
		const std::span all{ a_record.compatible_versions };
		// The list ends at its first 0; without any 0 the whole array counts. The span points into
		// a_record, which must outlive it.
		return all.first(static_cast<std::size_t>(std::ranges::find(all, 0u) - all.begin()));
	}

	// The first failing check decides the message, so the order matters when a record has several
	// faults.
	std::optional<std::string_view> host_refusal(const PluginVersionRecord& a_record, const HostEra& a_era, const RunningGame& a_game)
	{
		if (a_record.data_version == 0) {
			return host_message::bad_version_data;
		}
		if (a_record.name[0] == '\0') {
			return host_message::no_name;
		}
		// Applies even to a record that also states signatures: any library bit makes the file
		// necessary.
		if (uses_address_library(a_record) && !a_game.address_library_present) {
			return host_message::address_library_missing;
		}
		if (!is_version_independent(a_record, a_era) && !is_listed(a_record, a_game.version)) {
			return host_message::incompatible_game;
		}
		// Skipped when the extender's version is not known.
		if (a_game.extender_version && a_record.extender_version_required > *a_game.extender_version) {
			return host_message::newer_extender_required;
		}
		return std::nullopt;
	}
}
