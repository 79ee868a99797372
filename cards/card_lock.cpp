// The card file lock (see card_lock.h): flock on a descriptor of the
// current directory that is kept open while the lock is held.
#include "cards/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

namespace {

int lock_fd = -1;  // the descriptor that holds the lock, -1 when not held

int lock_take(int operation) {
    if (lock_fd >= 0) return CARD_LOCK_TAKEN;
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return CARD_LOCK_FAILED;
    int got = 0;
    do got = ::flock(fd, operation | LOCK_NB);
    while (got != 0 && errno == EINTR);
    if (got == 0) {
        lock_fd = fd;
        return CARD_LOCK_TAKEN;
    }
    int why = errno;
    ::close(fd);
    errno = why;
    return why == EWOULDBLOCK ? CARD_LOCK_BUSY : CARD_LOCK_FAILED;
}

}  // namespace

int card_lock_take() { return lock_take(LOCK_EX); }

int card_lock_take_shared() { return lock_take(LOCK_SH); }

void card_lock_release() {
    if (lock_fd < 0) return;
    ::close(lock_fd);  // closing the only descriptor of that open file drops the lock
    lock_fd = -1;
}
