#pragma once

namespace standin
{
	// Points a module's import of a_dll!a_function at a_replacement and returns what it
	// pointed at before, or null when the module imports no such function.
	// a_module: a module handle; null for the program itself.
	void* replace_import(void* a_module, const char* a_dll, const char* a_function, const void* a_replacement);
}
