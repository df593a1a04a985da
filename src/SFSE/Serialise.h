#pragma once

namespace SFSE
{
	// Ends every fetch of code bytes as they were on every processor that runs a thread of
	// the process, so that a rewrite in steps is never decoded half old, half new. One
	// definition for each platform.
	void serialise_processors();
}
