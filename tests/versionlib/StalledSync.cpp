// Preloaded into a versionlib child in place of the C library's fsync: the temporary file
// of encode is then complete, and the child waits there to be interrupted. It first
// creates the file that MQ_STALLED_MARKER names, so that the test knows when to signal.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int)
{
	if (const char* marker = std::getenv("MQ_STALLED_MARKER")) {
		::close(::open(marker, O_WRONLY | O_CREAT, 0600));
	}
	for (;;) {
		::pause();
	}
}
