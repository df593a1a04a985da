#pragma once

#include <cstdint>

// The test program's own game code for the patching layer (PatchedRoutines.S).
extern "C"
{
	int patch_call5_routine();
	int patch_jump5_routine();
	int patch_call6_routine();
	int patch_jump6_routine();
	int patch_vtable_routine();
	int patch_import_routine();
	int patch_branch_routine();
	int patch_long_routine();

	extern std::uint64_t       patch_data_word;
	extern const std::uint64_t patch_vtable[3];
}
