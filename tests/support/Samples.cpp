/*
 * Finds the folder of address-library samples from a path set at build time, and holds the table
 * of facts that the tests compare those files with.
 */
#include "Samples.h"

namespace test
{
	std::filesystem::path samples_location()
	{
		std::filesystem::path location{ MQ_SAMPLES_DIR };
#ifdef _WIN32
		// Under Wine the build machine's absolute paths are seen through drive Z:.
		if (location.string().starts_with('/')) {
			// Only a path with a leading slash changes: /a/b becomes Z:/a/b, while one with a
			// drive letter stays.
			location = "Z:" + location.string();
		}
#endif
		return location.lexically_normal();
	}

	std::optional<std::filesystem::path> samples_folder()
	{
		auto            location = samples_location();
		std::error_code error;
		// With the error code passed in, a missing folder gives false instead of an exception.
		if (!std::filesystem::is_directory(location, error)) {
			return std::nullopt;
		}
		return location;
	}

	std::span<const SampleFacts> sample_facts()
	{
		// Static, so the returned span stays valid after the call.
		static const SampleFacts facts[] = {
			{ "versionlib-1-8-86-0.bin", { 1, 8, 86, 0 }, true, 2, 1'545'167, "Starfield.exe", 8, 0, 840'969, 1, 1'172'185, 0x7D0D624,
				{ { 1, 0x1000 }, { 129187, 0x1F4DB14 }, { 865059, 0x560B3A8 }, { 1'172'185, 0x7D0C724 } } },
			{ "versionlib-1-14-74-0-1.bin", { 1, 14, 74, 0 }, false, 2, 1'717'371, "Starfield.exe", 8, 0, 903'595, 1, 2'511'525, 0x8E01620,
				{ { 1, 0x1000 }, { 129187, 0x200D734 }, { 865059, 0x6701238 }, { 2'511'525, 0x57D4878 } } },
			{ "versionlib-1-15-216-0.bin", { 1, 15, 216, 0 }, true, 5, 3'815'512, "Starfield.exe", 0, 953'854, 900'777, 1, 953'853, 0x84410FC,
				{ { 1, 0x1000 }, { 2, 0x1030 }, { 3, 0x1070 }, { 129187, 0x2459AF0 }, { 865059, 0x5B79C00 }, { 953'853, 0x84410FC } } },
		};
		return facts;
	}
}
