#include "ImportHook.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "LoadedImage.h"
#include "Patch/ImportTable.h"

namespace standin
{
	namespace
	{
		void* patch_slot(void* a_slot, const void* a_target)
		{
			DWORD previous = 0;
			::VirtualProtect(a_slot, sizeof(void*), PAGE_READWRITE, &previous);
			void* original = nullptr;
			std::memcpy(&original, a_slot, sizeof(original));
			std::memcpy(a_slot, &a_target, sizeof(a_target));
			::VirtualProtect(a_slot, sizeof(void*), previous, &previous);
			return original;
		}
	}

	void* replace_import(void* a_module, const char* a_dll, const char* a_function, const void* a_replacement)
	{
		const auto image = loaded_image(a_module ? a_module : ::GetModuleHandleW(nullptr));
		const auto entry = Patch::find_import_entry(image, a_dll, a_function);
		if (!entry) {
			return nullptr;
		}
		return patch_slot(image.data() + *entry, a_replacement);
	}
}
