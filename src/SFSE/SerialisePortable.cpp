#include "SFSE/Serialise.h"

#include "support/Compiler.h"

namespace SFSE
{
	namespace
	{
		// Some tens of microseconds on current processors: a pause takes between about ten
		// and a few hundred cycles.
		constexpr int settle_pauses = 4096;
	}

	// Where no such call exists, waiting far longer than a fetch in flight takes serves.
	void serialise_processors()
	{
		for (int i = 0; i < settle_pauses; ++i) {
			support::pause_processor();
		}
	}
}
