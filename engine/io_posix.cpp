// The engine's default host access on POSIX: files through open/read/write/
// lseek/ftruncate/fsync/fdatasync/close/unlink/rename (room on the disk
// reserved with fallocate, the file's length kept), memory through
// malloc/free, the local date from the host clock, and threads for syncs
// issued together.
//
// With dbf_cache_posix.cpp (the read cache's memory, threads and reads at an
// offset, which this file puts in the same record) the only engine file that
// touches the operating system; everything else reaches it through
// `engine_io`, which tests replace member by member.
// A file is created with the usual permissions (0666 less the umask), and
// the directory that received a new file is synced so that the new name
// survives a power cut just as the data written to it does (not for a work
// file, which is gone again before a power cut could matter).
//
// The engine seeks before every record or page it reads or writes, and
// mostly to where the last transfer ended (records appended one after
// another, pages written in runs). The file offset of each open file is
// therefore remembered, and a seek to where the file already stands makes
// no system call. The engine is the only user of its file handles.
//
// The length of each file at its last sync is remembered too, by the file
// rather than the handle, since a flush closes and opens its files again: a
// file whose length has not changed since needs only fdatasync, which leaves
// out the times (nothing that reading the data back depends on). Syncs of several
// files at once (an index flush) run from one thread each, so that the file
// system can commit them together; a stand-in for sync that a test put in
// place is called in turn instead, from the calling thread.
#include "engine/dbf_cache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// Offsets of open files by handle; -1 when not known.
constexpr size_t OFFSETS_KNOWN_MAX = 1024;
std::array<long, OFFSETS_KNOWN_MAX> known_offset = [] {
    std::array<long, OFFSETS_KNOWN_MAX> none{};
    none.fill(-1);
    return none;
}();

// Lengths of files at their last sync, by device and inode; the oldest
// entry gives way when the table is full. Syncs issued together run on
// several threads, hence the lock.
struct SyncedLength {
    dev_t device = 0;
    ino_t inode = 0;
    long length = -1;  // -1: not known
};
constexpr size_t SYNCED_FILES_MAX = 64;
std::array<SyncedLength, SYNCED_FILES_MAX> synced_files;
size_t synced_files_next = 0;
std::mutex synced_files_lock;

SyncedLength& synced_entry(const struct stat& st) {
    for (SyncedLength& e : synced_files)
        if (e.length >= 0 && e.device == st.st_dev && e.inode == st.st_ino) return e;
    SyncedLength& e = synced_files[synced_files_next];
    synced_files_next = (synced_files_next + 1) % SYNCED_FILES_MAX;
    e = SyncedLength{st.st_dev, st.st_ino, -1};
    return e;
}

long synced_length(const struct stat& st) {
    std::lock_guard<std::mutex> hold(synced_files_lock);
    return synced_entry(st).length;
}

void set_synced_length(const struct stat& st, long length) {
    std::lock_guard<std::mutex> hold(synced_files_lock);
    synced_entry(st).length = length;
}

long* offset_of(int fd) {
    return fd >= 0 && size_t(fd) < OFFSETS_KNOWN_MAX ? &known_offset[size_t(fd)] : nullptr;
}

void set_offset(int fd, long offset) {
    if (long* o = offset_of(fd)) *o = offset;
}

// After a transfer of `moved` bytes (or a failure, moved < 0).
void advance_offset(int fd, long moved) {
    long* o = offset_of(fd);
    if (o == nullptr) return;
    if (moved < 0 || *o < 0)
        *o = -1;
    else
        *o += moved;
}

// Syncs the directory holding path; failures only weaken durability.
void sync_parent_directory(const char* path) {
    const char* slash = std::strrchr(path, '/');
    int dir = -1;
    if (slash == nullptr) {
        dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (slash == path) {
        dir = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        size_t length = size_t(slash - path);
        char* parent = static_cast<char*>(std::malloc(length + 1));
        if (parent == nullptr) return;
        std::memcpy(parent, path, length);
        parent[length] = '\0';
        dir = ::open(parent, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        std::free(parent);
    }
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

int open_file(const char* path, int create) {
    if (!create) return ::open(path, O_RDWR | O_CLOEXEC);
    int fd = ::open(path, O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        if (create != ENGINE_OPEN_SCRATCH) sync_parent_directory(path);
        return fd;
    }
    if (errno != EEXIST) return -1;
    return ::open(path, O_RDWR | O_CLOEXEC);
}

int posix_open(const char* path, int create) {
    int fd = open_file(path, create);
    set_offset(fd, 0);
    return fd;
}

long posix_read(int fd, void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, static_cast<char*>(buf) + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            advance_offset(fd, -1);
            return done > 0 ? long(done) : -1;
        }
        if (got == 0) break;
        done += size_t(got);
    }
    advance_offset(fd, long(done));
    return long(done);
}

long posix_write(int fd, const void* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t put = ::write(fd, static_cast<const char*>(buf) + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            advance_offset(fd, -1);
            return done > 0 ? long(done) : -1;
        }
        done += size_t(put);
    }
    advance_offset(fd, long(done));
    return long(done);
}

long posix_seek(int fd, long offset) {
    long* known = offset_of(fd);
    if (known != nullptr && offset >= 0 && *known == offset) return offset;
    long got = long(::lseek(fd, off_t(offset), SEEK_SET));
    set_offset(fd, got);
    return got;
}

long posix_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return long(st.st_size);
}

int posix_identify(int fd, FileIdentity* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    out->device = uint64_t(st.st_dev);
    out->inode = uint64_t(st.st_ino);
    return 0;
}

int posix_truncate(int fd, long length) { return ::ftruncate(fd, off_t(length)); }
int posix_reserve(int fd, long offset, long n) {
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(n)) == 0 ? 0 : -1;
}
int posix_sync(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return ::fsync(fd);
    const long length = long(st.st_size);
    int result = synced_length(st) == length ? ::fdatasync(fd) : ::fsync(fd);
    set_synced_length(st, result == 0 ? length : -1);
    return result;
}

int posix_close(int fd) {
    set_offset(fd, -1);
    return ::close(fd);
}

struct SyncJob {
    int fd;
    int result;
};

void* run_sync(void* job) {
    auto* sync = static_cast<SyncJob*>(job);
    sync->result = engine_io.sync(sync->fd);
    return nullptr;
}

constexpr int SYNC_THREADS_MAX = 16;

// Up to SYNC_THREADS_MAX files: all but the last from threads of their own
// (in turn when a thread cannot be had), the last from this one.
void sync_group(const int* fds, int* results, int count, bool threaded) {
    std::array<SyncJob, SYNC_THREADS_MAX> jobs{};
    std::array<pthread_t, SYNC_THREADS_MAX> threads{};
    std::array<bool, SYNC_THREADS_MAX> started{};
    for (int k = 0; k < count; ++k) {
        SyncJob& job = jobs[size_t(k)];
        job = SyncJob{fds[k], -1};
        started[size_t(k)] =
            threaded && k + 1 < count && pthread_create(&threads[size_t(k)], nullptr, run_sync, &job) == 0;
        if (!started[size_t(k)]) run_sync(&job);
    }
    for (int k = 0; k < count; ++k) {
        if (started[size_t(k)]) pthread_join(threads[size_t(k)], nullptr);
        results[k] = jobs[size_t(k)].result;
    }
}

void posix_sync_all(const int* fds, int* results, int count) {
    bool threaded = engine_io.sync == posix_sync;  // a stand-in may not be thread-safe
    for (int k = 0; k < count; k += SYNC_THREADS_MAX)
        sync_group(fds + k, results + k, std::min(count - k, SYNC_THREADS_MAX), threaded);
}
int posix_remove(const char* path) { return ::unlink(path); }
int posix_rename(const char* from, const char* to) { return ::rename(from, to); }
void* posix_alloc(size_t n) { return std::malloc(n); }
void posix_release(void* p) { std::free(p); }

void posix_today(int* year, int* month, int* day) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        *year = 1970, *month = 1, *day = 1;
        return;
    }
    *year = local.tm_year + 1900;
    *month = local.tm_mon + 1;
    *day = local.tm_mday;
}

}  // namespace

constexpr EngineIo POSIX_IO = {
    .open = posix_open,
    .read = posix_read,
    .write = posix_write,
    .seek = posix_seek,
    .truncate = posix_truncate,
    .sync = posix_sync,
    .close = posix_close,
    .remove = posix_remove,
    .rename = posix_rename,
    .alloc = posix_alloc,
    .release = posix_release,
    .today = posix_today,
    .size = posix_size,
    .sync_all = posix_sync_all,
    .map = dbf_cache_map,
    .map_large = dbf_cache_map_large,
    .unmap = dbf_cache_unmap,
    .duplicate = dbf_cache_duplicate,
    .read_at = dbf_cache_read_at,
    .thread_start = dbf_cache_thread_start,
    .thread_join = dbf_cache_thread_join,
    .processors = dbf_cache_processors,
    .identify = posix_identify,
    .reserve = posix_reserve,
};

EngineIo engine_io_posix() { return POSIX_IO; }

namespace {

// Reading a card file that may not be changed: files are opened for
// reading only, and nothing is created, written, cut, removed or renamed
// (EROFS, as on a read-only file system).
int read_only_open(const char* path, int create) {
    if (create) {
        errno = EROFS;
        return -1;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    set_offset(fd, 0);
    return fd;
}

long read_only_write(int, const void*, size_t) {
    errno = EROFS;
    return -1;
}

int read_only_truncate(int, long) {
    errno = EROFS;
    return -1;
}

int read_only_remove(const char*) {
    errno = EROFS;
    return -1;
}

int read_only_reserve(int, long, long) {
    errno = EROFS;
    return -1;
}

int read_only_rename(const char*, const char*) {
    errno = EROFS;
    return -1;
}

}  // namespace

EngineIo engine_io_posix_read_only() {
    EngineIo io = POSIX_IO;
    io.open = read_only_open;
    io.write = read_only_write;
    io.truncate = read_only_truncate;
    io.remove = read_only_remove;
    io.rename = read_only_rename;
    io.reserve = read_only_reserve;
    return io;
}

EngineIo engine_io = POSIX_IO;
