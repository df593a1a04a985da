#include "SFSE/Serialise.h"

namespace SFSE
{
	// Where no platform call interrupts the other processors, the wait alone serves.
	void serialise_processors()
	{
		wait_out_fetches();
	}
}
