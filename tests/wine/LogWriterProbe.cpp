// Stands for a plug-in that logs: a module with a logger of its own. A test loads two
// copies of it, as a player may install one plug-in twice.
#include "SFSE/Logger.h"

extern "C" __declspec(dllexport) void open_log(const char* a_name)
{
	SFSE::log::setup(a_name);
}

extern "C" __declspec(dllexport) void write_lines(const char* a_tag, int a_first, int a_count)
{
	for (int line = a_first; line < a_first + a_count; ++line) {
		SFSE::log::info("{} {:05}", a_tag, line);
	}
}
