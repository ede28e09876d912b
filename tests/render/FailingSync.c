/* Preloaded into the renderer by the tests: flushes to the disk fail with EIO, as on a disk
   that lost the data, so the tests see what the renderer does when committing its files fails.
   TOLVANEXA_SYNCS_THAT_SUCCEED lets that many succeed first (default none). */
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static int failNow(void) {
    static long calls = 0;
    const char* succeeding = getenv("TOLVANEXA_SYNCS_THAT_SUCCEED");
    if (calls++ < (succeeding ? atol(succeeding) : 0))
        return 0;
    errno = EIO;
    return -1;
}

int fsync(int fd) {
    (void)fd;
    return failNow();
}

int fdatasync(int fd) {
    (void)fd;
    return failNow();
}
