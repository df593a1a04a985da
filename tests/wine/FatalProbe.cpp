// A stand-in plug-in DLL that reaches the fatal path on request, so that tests can see
// the report as a player would: captioned with the DLL's own file name.
#include "support/Fatal.h"

extern "C" __declspec(dllexport) void fatal_probe(const char* a_message, const char* a_file_name, unsigned a_line)
{
	support::fail_and_terminate(a_message, support::SourceLocation{ a_line, 1, a_file_name, "fatal_probe" });
}
