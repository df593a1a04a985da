/*
 * Spells the file name and path of an address library for a game version and platform, and reads
 * which library formats a plug-in's address independence bits state. Every name is put together in
 * file_name, so the exact names and the pattern shown to people cannot drift apart.
 */
#include "SFSE/HostConventions.h"

#include <fmt/format.h>

#include "support/Error.h"

namespace SFSE
{
	namespace
	{
		// a_version as the name writes it: its parts with "-" between them.
		std::string file_name(std::string_view a_version, REL::RuntimePlatform a_platform)
		{
			// Steam files carry no suffix; another platform adds its enum value, so a value of 2
			// would end the name in "-2.bin".
			const auto suffix = a_platform == REL::RuntimePlatform::steam ? std::string{} : fmt::format("-{}", static_cast<std::int32_t>(a_platform));
			return fmt::format("versionlib-{}{}.bin", a_version, suffix);
		}
	}

	std::string address_library_file(const REL::Version& a_game, REL::RuntimePlatform a_platform)
	{
		return file_name(a_game.to_text("-"), a_platform);
	}

	std::string address_library_path(const REL::Version& a_game, REL::RuntimePlatform a_platform)
	{
		return fmt::format("{}\\{}", plugins_folder, address_library_file(a_game, a_platform));
	}

	std::string required_address_library_file(const REL::Version& a_game)
	{
		return address_library_file({ a_game.major, a_game.minor, a_game.patch, 0 }, REL::RuntimePlatform::steam);
	}

	std::string required_address_library_pattern()
	{
		// Letters stand where the numbers go, giving versionlib-A-B-C-0.bin.
		return file_name("A-B-C-0", REL::RuntimePlatform::steam);
	}

	REL::StatedFormats stated_formats(std::uint32_t a_address_independence)
	{
		using bits = address_independence_bits;
		const REL::StatedFormats stated{ (a_address_independence & bits::address_library_format_2) != 0, (a_address_independence & bits::address_library_format_5) != 0 };
		// Signatures alone are enough and return both formats as false; a record with none of the
		// three bits is an error.
		if (!stated.uses_library() && (a_address_independence & bits::signatures) == 0) {
			support::raise("The plug-in's exported record must state signatures or an address library format, 2, 5 or both; its address independence is 0x{:X}",
				a_address_independence);
		}
		return stated;
	}
}
