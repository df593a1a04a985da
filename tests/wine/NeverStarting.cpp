// A program that stands for a child whose start Wine failed: it never comes to a scenario,
// and so never says that it started. Each start adds a line to the file MQ_STARTS names.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main()
{
	if (const auto path = std::getenv("MQ_STARTS")) {
		if (const auto file = std::fopen(path, "a")) {
			std::fputs("started\n", file);
			std::fclose(file);
		}
	}
	::Sleep(INFINITE);
}
