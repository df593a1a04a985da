// A plug-in whose load entry starts a process that inherits the game's standard output and
// lives for two minutes, holding a named mutex while it lives: what the stand-in's time
// limit must end.
#include <windows.h>

#include <string>

#include "SFSE/PluginVersionRecord.h"

extern "C" __declspec(dllexport) constinit const SFSE::PluginVersionRecord SFSEPlugin_Version{
	.data_version = SFSE::PluginVersionRecord::current_data_version,
	.plugin_version = 0x01000000,
	.name = "LingeringPlugin",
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
	constexpr DWORD lifetime_ms = 120'000;

	std::wstring own_path()
	{
		HMODULE self = nullptr;
		::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, reinterpret_cast<LPCWSTR>(&own_path), &self);
		std::wstring path(MAX_PATH, L'\0');
		path.resize(::GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
		return path;
	}
}

// Run by rundll32 in the started process.
extern "C" __declspec(dllexport) void CALLBACK Linger(HWND, HINSTANCE, LPSTR, int)
{
	::CreateMutexW(nullptr, FALSE, L"Local\\mq-lingering-plugin-child");
	::Sleep(lifetime_ms);
}

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*)
{
	std::wstring command = L"rundll32.exe \"" + own_path() + L"\",Linger";
	STARTUPINFOW startup{};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION info{};
	if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
		return false;
	}
	::CloseHandle(info.hThread);
	::CloseHandle(info.hProcess);
	return true;
}
