#include "PluginImage.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "PeImage.h"
#include "SFSE/LoadingRules.h"

namespace host
{
	namespace
	{
		constexpr std::string_view record_export = SFSE::PluginVersionRecord::export_name;
		constexpr std::string_view unreadable_dll = "not a readable 64-bit DLL: ";

		std::vector<std::byte> read_file(const std::filesystem::path& a_path)
		{
			std::vector<std::byte> bytes(std::filesystem::file_size(a_path));
			std::ifstream          in{ a_path, std::ios::binary };
			in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
			if (!in) {
				throw std::runtime_error("cannot read the plug-in " + a_path.string());
			}
			return bytes;
		}
	}

	VersionData read_version_data(const std::filesystem::path& a_dll)
	{
		const auto                            file = read_file(a_dll);
		std::optional<std::vector<std::byte>> bytes;
		try {
			bytes = peimage::read_dll_export(file, record_export, sizeof(SFSE::PluginVersionRecord));
		} catch (const peimage::pe_error& e) {
			return { std::nullopt, std::string{ unreadable_dll } + e.what() };
		}
		if (!bytes) {
			return { std::nullopt, std::string{ SFSE::host_message::no_version_data } };
		}
		SFSE::PluginVersionRecord record;
		std::memcpy(&record, bytes->data(), sizeof(record));
		return { record, {} };
	}
}
