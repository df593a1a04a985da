#include "ImportHook.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

namespace standin
{
	namespace
	{
		template <class T>
		T* at(std::uint8_t* a_base, DWORD a_rva)
		{
			return reinterpret_cast<T*>(a_base + a_rva);
		}

		void* patch_slot(ULONGLONG& a_slot, const void* a_target)
		{
			DWORD previous = 0;
			::VirtualProtect(&a_slot, sizeof(a_slot), PAGE_READWRITE, &previous);
			const auto original = reinterpret_cast<void*>(a_slot);
			a_slot = reinterpret_cast<ULONGLONG>(a_target);
			::VirtualProtect(&a_slot, sizeof(a_slot), previous, &previous);
			return original;
		}

		bool names(const IMAGE_IMPORT_BY_NAME* a_import, const char* a_function)
		{
			return std::strcmp(reinterpret_cast<const char*>(a_import->Name), a_function) == 0;
		}
	}

	void* replace_import(void* a_module, const char* a_dll, const char* a_function, const void* a_replacement)
	{
		const auto  base = static_cast<std::uint8_t*>(a_module ? a_module : ::GetModuleHandleW(nullptr));
		const auto  dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
		const auto  nt = at<IMAGE_NT_HEADERS64>(base, static_cast<DWORD>(dos->e_lfanew));
		const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
		if (imports.VirtualAddress == 0) {
			return nullptr;
		}

		for (auto module = at<IMAGE_IMPORT_DESCRIPTOR>(base, imports.VirtualAddress); module->Name != 0; ++module) {
			if (_stricmp(at<char>(base, module->Name), a_dll) != 0 || module->OriginalFirstThunk == 0) {
				continue;
			}
			auto lookup = at<IMAGE_THUNK_DATA64>(base, module->OriginalFirstThunk);
			auto slots = at<IMAGE_THUNK_DATA64>(base, module->FirstThunk);
			for (; lookup->u1.AddressOfData != 0; ++lookup, ++slots) {
				if (!IMAGE_SNAP_BY_ORDINAL64(lookup->u1.Ordinal) &&
					names(at<IMAGE_IMPORT_BY_NAME>(base, static_cast<DWORD>(lookup->u1.AddressOfData)), a_function)) {
					return patch_slot(slots->u1.Function, a_replacement);
				}
			}
		}
		return nullptr;
	}
}
