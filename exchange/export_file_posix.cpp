// Opening and taking back an export's file on this host (see
// export_file.h). Uses open, fstat, lstat, fcntl and unlink.
#include "exchange/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int EXPORT_OPEN_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// The descriptor back in blocking mode once the open did not wait.
bool clear_no_wait(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// The name exists already: opened as it stands. Only a regular file is
// emptied; O_TRUNC is not given to devices and FIFOs.
int open_existing(const char* path, int no_wait_flag) {
    const int fd = ::open(path, EXPORT_OPEN_FLAGS | no_wait_flag);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

}  // namespace

std::FILE* export_file_open(const char* path, bool no_wait, ExportFile* made) {
    *made = ExportFile{};
    const int no_wait_flag = no_wait ? O_NONBLOCK : 0;
    int fd = ::open(path, EXPORT_OPEN_FLAGS | O_CREAT | O_EXCL, 0666);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) *made = ExportFile{true, st.st_dev, st.st_ino};
    // EEXIST also for a symbolic link, even one that points nowhere: what it
    // names is not this export's to create or to remove.
    if (fd < 0 && errno == EEXIST) fd = open_existing(path, no_wait_flag);
    if (fd < 0) return nullptr;
    std::FILE* file = no_wait && !clear_no_wait(fd) ? nullptr : ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int why = errno;
        ::close(fd);
        export_file_discard(path, *made);
        errno = why;
    }
    return file;
}

void export_file_discard(const char* path, const ExportFile& made) {
    if (!made.created) return;
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_dev == made.device && st.st_ino == made.inode) ::unlink(path);
}
