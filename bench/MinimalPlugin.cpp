// The least a plug-in can be, for the floor of loading one: a stripped image with the
// plug-in's imports from the system (the loader resolves each of them) and a load entry
// that does nothing.
#include <windows.h>

#include <shlobj.h>

extern "C"
{
	// One function from each system DLL the plug-in imports, so that the linker keeps the
	// import and the loader binds it.
	__declspec(dllexport) extern const void* const MinimalPlugin_Imports[] = {
		reinterpret_cast<const void*>(&::CoTaskMemFree),
		reinterpret_cast<const void*>(&::SHGetKnownFolderPath),
		reinterpret_cast<const void*>(&::MessageBoxW),
		reinterpret_cast<const void*>(&::VerQueryValueW),
	};

	__declspec(dllexport) bool SFSEPlugin_Load(const void*)
	{
		return true;
	}
}
