// The early sync of a file's data (see batch_durable.h).
#include "tools/orneka-cards/batch_durable.h"

#include <fcntl.h>
#include <unistd.h>

void batch_sync_ahead(const char* path) {
    // A handle of its own: a sync reaches the file's pages whichever handle wrote them.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::close(fd);
}
