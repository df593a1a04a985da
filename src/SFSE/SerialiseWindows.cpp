#include "SFSE/Serialise.h"

#include <windows.h>

namespace SFSE
{
	// Windows interrupts each processor that runs a thread of the process, and an
	// interrupted instruction is fetched anew.
	void serialise_processors()
	{
		::FlushProcessWriteBuffers();
	}
}
