// The host benchmark's fatal path: the decoder gives up only on a broken file.
#include "support/Fatal.h"

#include <cstdio>
#include <cstdlib>

namespace support
{
	void fail_and_terminate(std::string_view a_message, SourceLocation)
	{
		std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(a_message.size()), a_message.data());
		std::exit(EXIT_FAILURE);
	}
}
