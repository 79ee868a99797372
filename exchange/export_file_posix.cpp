// Opening and taking back an export's file on this host (see
// export_file.h). Uses open, fstat, lstat, fcntl, mkostemp, rename and
// unlink.
#include "exchange/export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>

namespace {

constexpr int EXPORT_OPEN_FLAGS = O_WRONLY | O_CLOEXEC | O_NOCTTY;

// The descriptor back in blocking mode once the open did not wait.
bool clear_no_wait(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// A regular file that is there: the export is written to a new file in
// the same folder as the file itself (through any symbolic link), with its
// permissions, to be renamed over it at the end.
int open_beside(const char* path, const struct stat& old, ExportFile* made) {
    char real[PATH_MAX];
    if (::realpath(path, real) == nullptr) return -1;
    std::string target(real);
    const size_t slash = target.rfind('/');
    std::string beside = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".export-XXXXXX";
    const int fd = ::mkostemp(beside.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    (void)::fchmod(fd, old.st_mode & 07777);
    made->replacing = target;
    made->beside = beside;
    return fd;
}

// The name exists already: a regular file is written beside, anything else
// opened as it stands (O_TRUNC is not given to devices and FIFOs).
int open_existing(const char* path, int no_wait_flag, ExportFile* made) {
    struct stat st {};
    if (::stat(path, &st) == 0 && S_ISREG(st.st_mode)) return open_beside(path, st, made);
    return ::open(path, EXPORT_OPEN_FLAGS | no_wait_flag);
}

}  // namespace

std::FILE* export_file_open(const char* path, bool no_wait, ExportFile* made) {
    *made = ExportFile{};
    const int no_wait_flag = no_wait ? O_NONBLOCK : 0;
    int fd = ::open(path, EXPORT_OPEN_FLAGS | O_CREAT | O_EXCL, 0666);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0) *made = ExportFile{true, st.st_dev, st.st_ino, {}, {}};
    // EEXIST also for a symbolic link, even one that points nowhere: what it
    // names is not this export's to create or to remove.
    if (fd < 0 && errno == EEXIST) fd = open_existing(path, no_wait_flag, made);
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

bool export_file_commit(const ExportFile& made) {
    if (made.beside.empty()) return true;
    const int fd = ::open(made.beside.c_str(), O_RDONLY | O_CLOEXEC);
    const bool durable = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (durable && ::rename(made.beside.c_str(), made.replacing.c_str()) == 0) return true;
    const int why = errno;
    ::unlink(made.beside.c_str());
    errno = why;
    return false;
}

void export_file_discard(const char* path, const ExportFile& made) {
    if (!made.beside.empty()) {
        ::unlink(made.beside.c_str());
        return;
    }
    if (!made.created) return;
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (st.st_dev == made.device && st.st_ino == made.inode) ::unlink(path);
}
