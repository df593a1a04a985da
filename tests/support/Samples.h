#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "REL/IDFormat.h"
#include "REL/Version.h"

namespace test
{
	// The real address-library files, read from ../shared/addresslib-samples/ relative to
	// the project's root and never copied into the repository. The folder, or nothing
	// where this machine lacks it.
	[[nodiscard]] std::optional<std::filesystem::path> samples_folder();

	// Where the samples are looked for, for the message of a skipped test.
	[[nodiscard]] std::filesystem::path samples_location();

	// What the samples' README states about each file, measured by an independent reader.
	struct SampleFacts
	{
		const char*                         file;
		REL::Version                        game_version;
		bool                                steam;
		std::uint32_t                       format;
		std::uint64_t                       size;
		const char*                         label;
		std::uint32_t                       offset_unit;  // format 2 only
		std::uint64_t                       slots;        // format 5 only: IDs 0 to slots - 1
		std::uint64_t                       ids_present;  // format 2: entries; format 5: slots not holding 0
		std::uint64_t                       smallest_id;
		std::uint64_t                       largest_id;
		std::uint64_t                       largest_offset;
		std::vector<REL::database::entry_t> known;  // IDs and their offsets, the largest ID among them
	};

	[[nodiscard]] std::span<const SampleFacts> sample_facts();

	// A test of the samples: skipped, saying so, where the folder is absent.
	class WithSamples : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			if (!samples_folder()) {
				GTEST_SKIP() << "the address-library samples are not at " << samples_location().string();
			}
		}

		[[nodiscard]] static std::filesystem::path sample_path(std::string_view a_file) { return *samples_folder() / a_file; }
	};
}
