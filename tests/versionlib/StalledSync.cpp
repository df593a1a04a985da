// Preloaded into a versionlib child in place of the C library's fsync: the temporary file
// of encode is then complete, and the child waits there to be interrupted. It first
// creates the file that MQ_STALLED_MARKER names, so that the test knows when to signal;
// once the file that MQ_STALLED_RELEASE names exists, the sync succeeds and encode goes on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int fsync(int)
{
	constexpr useconds_t poll = 10'000;
	if (const char* marker = std::getenv("MQ_STALLED_MARKER")) {
		::close(::open(marker, O_WRONLY | O_CREAT, 0600));
	}
	const char* release = std::getenv("MQ_STALLED_RELEASE");
	while (!release || ::access(release, F_OK) != 0) {
		::usleep(poll);
	}
	return 0;
}
