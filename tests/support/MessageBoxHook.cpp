#include "MessageBoxHook.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace test
{
	namespace
	{
		std::string to_utf8(const wchar_t* a_text)
		{
			if (!a_text) {
				return std::string{ null_caption };
			}
			const auto length = ::WideCharToMultiByte(CP_UTF8, 0, a_text, -1, nullptr, 0, nullptr, nullptr);
			std::string out(static_cast<std::size_t>(length), '\0');
			::WideCharToMultiByte(CP_UTF8, 0, a_text, -1, out.data(), length, nullptr, nullptr);
			out.resize(out.size() - 1);  // the terminator
			return out;
		}

		int WINAPI report_message_box(HWND, LPCWSTR a_text, LPCWSTR a_caption, UINT)
		{
			const auto report = box_begin + to_utf8(a_text) + box_separator + to_utf8(a_caption) + box_end;
			std::fflush(stdout);
			std::fwrite(report.data(), 1, report.size(), stdout);
			std::fflush(stdout);
			return IDOK;
		}

		template <class T>
		T* at(std::uint8_t* a_base, DWORD a_rva)
		{
			return reinterpret_cast<T*>(a_base + a_rva);
		}

		void patch_slot(ULONGLONG& a_slot, const void* a_target)
		{
			DWORD previous = 0;
			::VirtualProtect(&a_slot, sizeof(a_slot), PAGE_READWRITE, &previous);
			a_slot = reinterpret_cast<ULONGLONG>(a_target);
			::VirtualProtect(&a_slot, sizeof(a_slot), previous, &previous);
		}
	}

	bool intercept_message_box(void* a_module)
	{
		const auto base = static_cast<std::uint8_t*>(a_module ? a_module : ::GetModuleHandleW(nullptr));
		const auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
		const auto nt = at<IMAGE_NT_HEADERS64>(base, static_cast<DWORD>(dos->e_lfanew));
		const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
		if (imports.VirtualAddress == 0) {
			return false;
		}

		for (auto module = at<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); module->Name != 0; ++module) {
			if (_stricmp(at<char>(base, module->Name), "user32.dll") != 0 || module->OriginalFirstThunk == 0) {
				continue;
			}
			auto names = at<IMAGE_THUNK_DATA64>(base, module->OriginalFirstThunk);
			auto slots = at<IMAGE_THUNK_DATA64>(base, module->FirstThunk);
			for (; names->u1.AddressOfData != 0; ++names, ++slots) {
				if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
					continue;
				}
				const auto import = at<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(names->u1.AddressOfData));
				if (std::strcmp(reinterpret_cast<const char*>(import->Name), "MessageBoxW") == 0) {
					patch_slot(slots->u1.Function, reinterpret_cast<const void*>(&report_message_box));
					return true;
				}
			}
		}
		return false;
	}
}
