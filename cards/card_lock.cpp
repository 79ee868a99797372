// The card file lock (see card_lock.h): flock on a descriptor of the
// current directory, and on one of the card table once it exists, both kept
// open while the lock is held.
#include "cards/card_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "cards/card_record.h"

namespace {

int folder_fd = -1;  // the descriptor that holds the folder's lock, -1 when not held
int table_fd = -1;   // the one that holds the card table's, -1 when not held

// A lock (LOCK_EX or LOCK_SH) on fd, without waiting: TAKEN or BUSY, or
// FAILED with errno.
int lock(int fd, int operation) {
    int got = 0;
    do got = ::flock(fd, operation | LOCK_NB);
    while (got != 0 && errno == EINTR);
    if (got == 0) return CARD_LOCK_TAKEN;
    return errno == EWOULDBLOCK ? CARD_LOCK_BUSY : CARD_LOCK_FAILED;
}

// Keeps fd as the holder in *held when the lock on it is taken, else closes
// it, errno kept.
int hold(int fd, int operation, int* held) {
    int result = lock(fd, operation);
    if (result == CARD_LOCK_TAKEN) {
        *held = fd;
        return result;
    }
    int why = errno;
    ::close(fd);
    errno = why;
    return result;
}

int take_folder(int operation) {
    if (folder_fd >= 0) return CARD_LOCK_TAKEN;
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? CARD_LOCK_FAILED : hold(fd, operation, &folder_fd);
}

// The table's file itself, wherever its name leads (a symbolic link, a hard
// link, a bind mount): taken when it exists.
int take_table(int operation) {
    if (table_fd >= 0) return CARD_LOCK_TAKEN;
    int fd = ::open(CARD_TABLE_FILE, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? CARD_LOCK_TAKEN : CARD_LOCK_FAILED;
    return hold(fd, operation, &table_fd);
}

int take(int operation) {
    int result = take_folder(operation);
    if (result == CARD_LOCK_TAKEN) result = take_table(operation);
    if (result != CARD_LOCK_TAKEN) {
        int why = errno;
        card_lock_release();
        errno = why;
    }
    return result;
}

}  // namespace

int card_lock_take() { return take(LOCK_EX); }

int card_lock_take_shared() { return take(LOCK_SH); }

void card_lock_release() {
    // Closing the only descriptor of an open file drops the lock on it.
    for (int* held : {&table_fd, &folder_fd}) {
        if (*held < 0) continue;
        ::close(*held);
        *held = -1;
    }
}
