#include "SFSE/API.h"

// A plug-in that does nothing: what counts is its release.
extern "C" __declspec(dllexport) bool SFSEPlugin_Load(const SFSE::LoadInterface* a_load_interface)
{
	SFSE::Init(a_load_interface);
	return true;
}
