#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "../REL/Version.h"
#include "PluginVersionRecord.h"

// How the host decides, from a plug-in's exported record alone, whether to load it into
// the running game. Platform-neutral, so that a tool can tell a plug-in's author the same.

namespace SFSE
{
	// The host's own texts for a plug-in it passes over.
	namespace host_message
	{
		inline constexpr std::string_view no_version_data = "no version data";
		inline constexpr std::string_view bad_version_data = "disabled, bad version data";
		inline constexpr std::string_view no_name = "disabled, no name specified";
		inline constexpr std::string_view address_library_missing = "disabled, address library needs to be updated";
		inline constexpr std::string_view incompatible_game = "disabled, incompatible with current version of the game";
		inline constexpr std::string_view newer_extender_required = "disabled, requires newer script extender";
		inline constexpr std::string_view incompatible_during_load = "reported as incompatible during load";
	}

	// Game and host versions as the host packs them: major 31..24, minor 23..16, patch 15..4.
	[[nodiscard]] constexpr std::uint32_t pack_version(const REL::Version& a_version) noexcept
	{
		return (std::uint32_t{ a_version.major } & 0xFF) << 24 | (std::uint32_t{ a_version.minor } & 0xFF) << 16 | (std::uint32_t{ a_version.patch } & 0xFFF) << 4;
	}

	// The host releases that serve a range of game builds, and the independence bits they accept.
	struct HostEra
	{
		std::string_view games;           // the builds they serve, for people to read
		REL::Version     first_game;      // the first of them
		std::uint32_t    address_bits;    // accepted address_independence bits
		std::uint32_t    structure_bits;  // accepted structure_independence bits
	};

	// Every era, oldest first.
	[[nodiscard]] std::span<const HostEra> host_eras() noexcept;

	// The era whose releases serve the game build; null for a build older than every era.
	[[nodiscard]] const HostEra* host_era_for(const REL::Version& a_game) noexcept;

	// What the host knows of the running game when it decides.
	struct RunningGame
	{
		REL::Version                 version;
		bool                         address_library_present{ false };
		std::optional<std::uint32_t> extender_version;  // the host's own, packed; none: the record's minimum goes unchecked
	};

	// The host's checks in the host's order: the message it passes the plug-in over with,
	// or none when it loads it.
	[[nodiscard]] std::optional<std::string_view> host_refusal(const PluginVersionRecord& a_record, const HostEra& a_era, const RunningGame& a_game);

	// A record whose bits fit the era needs no list of game versions.
	[[nodiscard]] bool is_version_independent(const PluginVersionRecord& a_record, const HostEra& a_era) noexcept;

	// A record that resolves through an address library needs the running build's file.
	[[nodiscard]] bool uses_address_library(const PluginVersionRecord& a_record) noexcept;

	// The record's compatible_versions up to the first 0.
	[[nodiscard]] std::span<const std::uint32_t> listed_game_versions(const PluginVersionRecord& a_record) noexcept;
}
