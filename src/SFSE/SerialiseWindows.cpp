#include "SFSE/Serialise.h"

#include <windows.h>

namespace SFSE
{
	// Windows interrupts each processor that runs a thread of the process, and an
	// interrupted instruction is fetched anew. Wine 8.0, and the Proton releases built on
	// it, leave that call without effect, so the wait follows it everywhere.
	void serialise_processors()
	{
		::FlushProcessWriteBuffers();
		wait_out_fetches();
	}
}
