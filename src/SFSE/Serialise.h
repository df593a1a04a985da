#pragma once

#include "support/Compiler.h"

namespace SFSE
{
	// Ends every fetch of code bytes as they were on every processor that runs a thread of
	// the process, so that a rewrite in steps is never decoded half old, half new. One
	// definition for each platform.
	void serialise_processors();

	// What serves on every platform: waiting far longer than a fetch in flight takes, some
	// tens of microseconds (a pause takes between about ten and a few hundred cycles). A
	// thread that is interrupted or switched out meanwhile fetches anew when it goes on.
	inline void wait_out_fetches() noexcept
	{
		constexpr int settle_pauses = 4096;
		for (int i = 0; i < settle_pauses; ++i) {
			support::pause_processor();
		}
	}
}
