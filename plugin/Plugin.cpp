#include <cstdint>

extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const void*)
{
	return true;
}
