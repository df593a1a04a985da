#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "../REL/IDFormat.h"
#include "../REL/Version.h"

// What the host fixes for every plug-in: the folder it loads them from, the names of the
// address-library files beside them, and the bits of the exported record that tell it how
// a plug-in finds its places. Platform-neutral, so that the tools name them alike.

namespace SFSE
{
	// Under the game's folder: the host loads the plug-ins in it, and the address library
	// lies in it.
	inline constexpr std::string_view plugins_folder = "Data\\SFSE\\Plugins";

	// The address library of a game build on a platform, steam or microsoft_store:
	// "versionlib-1-2-3-4.bin" on Steam, "versionlib-1-2-3-4-1.bin" on the Microsoft Store.
	[[nodiscard]] std::string address_library_file(const REL::Version& a_game, REL::RuntimePlatform a_platform);

	// The same file's path under the game's folder, in plugins_folder.
	[[nodiscard]] std::string address_library_path(const REL::Version& a_game, REL::RuntimePlatform a_platform);

	// The file whose presence the host itself requires before it loads a plug-in that uses
	// an address library: named for the build's first three parts and build 0, without a
	// platform suffix on every platform: "versionlib-1-14-74-0.bin".
	[[nodiscard]] std::string required_address_library_file(const REL::Version& a_game);

	// That name for every build at once, for people to read: "versionlib-A-B-C-0.bin".
	[[nodiscard]] std::string required_address_library_pattern();

	// The bits of a record's address_independence: how the plug-in finds its places in the
	// game's code.
	struct address_independence_bits
	{
		static constexpr std::uint32_t signatures = 1u << 0;                // by pattern
		static constexpr std::uint32_t address_library_format_2 = 1u << 1;  // the IDs of format 2, game builds up to 1.14.74
		static constexpr std::uint32_t address_library_format_5 = 1u << 2;  // the IDs of format 5, game builds from 1.15.216 on
	};

	// The bits of a record's structure_independence: which layout of the game's structures
	// the plug-in was built against.
	struct structure_independence_bits
	{
		static constexpr std::uint32_t no_structures = 1u << 0;
		static constexpr std::uint32_t initial_layout = 1u << 1;  // as the game shipped
		static constexpr std::uint32_t layout_1_8_86 = 1u << 2;
		static constexpr std::uint32_t layout_1_14_70 = 1u << 3;
	};

	// The address-library formats that a record's address_independence states: the
	// format-2 bit, the format-5 bit or both, a signatures bit beside them changing nothing;
	// the signatures bit alone gives REL::signatures_only. A record that states none of
	// them is refused.
	[[nodiscard]] REL::StatedFormats stated_formats(std::uint32_t a_address_independence);
}
