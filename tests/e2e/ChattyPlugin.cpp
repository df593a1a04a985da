// A plug-in that says much in its load entry: a log of 12 KB whose last line is "END",
// where the host looks for its log, and on standard error a first line, 40 KB more than
// the stand-in's report shows of it, and a last line. What a reason written to standard
// error looks like in the report, and a log that std::regex's recursion could not search.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "SFSE/PluginVersionRecord.h"

extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version{
	.data_version = SFSE::PluginVersionRecord::current_data_version,
	.plugin_version = 0x01000000,
	.name = "ChattyPlugin",
	.author = "Moravelquintarde's tests",
	.address_independence = SFSE::PluginVersionRecord::address_independence_bits::signatures,
	.structure_independence = SFSE::PluginVersionRecord::structure_independence_bits::no_structures,
	.compatible_versions = {},
	.extender_version_required = 0,
	.reserved_non_breaking = 0,
	.reserved_breaking = 0,
};

namespace
{
	constexpr int              log_lines = 192;  // of 64 bytes each
	constexpr int              error_lines = 640;
	constexpr std::string_view filler = "ChattyPlugin fills its log with lines of sixty-four bytes each\n";

	std::filesystem::path log_path()
	{
		wchar_t* documents = nullptr;
		::SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents);
		const std::filesystem::path folder = std::filesystem::path{ documents } / "My Games" / "Starfield" / "SFSE" / "Logs";
		::CoTaskMemFree(documents);
		std::filesystem::create_directories(folder);
		return folder / "ChattyPlugin.log";
	}

	void write_error(std::string_view a_text)
	{
		DWORD written = 0;
		::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), a_text.data(), static_cast<DWORD>(a_text.size()), &written, nullptr);
	}
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*)
{
	std::ofstream log{ log_path(), std::ios::binary | std::ios::trunc };
	for (int line = 0; line < log_lines; ++line) {
		log << filler;
	}
	log << "END\n";

	write_error("ChattyPlugin: the first line on standard error\n");
	for (int line = 0; line < error_lines; ++line) {
		write_error(filler);
	}
	write_error("ChattyPlugin: the last line on standard error\n");
	return true;
}
