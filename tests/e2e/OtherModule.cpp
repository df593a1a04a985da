// Another plug-in's module, for the stand-in tests of the patching layer: functions that a
// test leads the game's places to before this project's plug-in looks at them, each
// answering otherwise than the game and than the plug-in. Linked at a fixed address near
// the game (tests/e2e/CMakeLists.txt), so that a 5-byte call or jump from the game's code
// reaches it, as another plug-in's stub would.
extern "C"
{
	__declspec(dllexport) bool other_sprint_check(const void*)
	{
		return false;
	}

	__declspec(dllexport) int other_answer(void*, int)
	{
		return 507;
	}

	__declspec(dllexport) int other_mul_div(int, int, int)
	{
		return 542;
	}

	__declspec(dllexport) int other_indirect()
	{
		return 521;
	}

	__declspec(dllexport) int other_branch()
	{
		return 531;
	}

	// The pointer that another module's indirect call goes through.
	__declspec(dllexport) int (*other_indirect_target)() = &other_indirect;
}
