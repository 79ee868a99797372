// The table file read cache's host side on POSIX: its room reserved with
// mmap (private, anonymous, no swap set aside for the part never written),
// offered large pages with madvise and given back with munmap; the reading
// in the background on a pthread, through a copy of the file's handle
// (closed on exec, as the engine's own), with pread. The engine's other host access is io_posix.cpp.
//
// Uses: dbf_cache.h.
#include "engine/dbf_cache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

uint8_t* dbf_cache_room_reserve(size_t bytes) {
    void* room =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return room != MAP_FAILED ? static_cast<uint8_t*>(room) : nullptr;
}

void dbf_cache_room_large_pages(uint8_t* room, size_t bytes) {
    madvise(room, bytes, MADV_HUGEPAGE);  // refused: the pages stay small
}

void dbf_cache_room_release(uint8_t* room, size_t bytes) { munmap(room, bytes); }

struct DbfThread {
    pthread_t id;
    void (*work)(void*);
    void* arg;
};

namespace {

void* run(void* thread) {
    auto* t = static_cast<DbfThread*>(thread);
    t->work(t->arg);
    return nullptr;
}

}  // namespace

DbfThread* dbf_cache_thread_start(void (*work)(void*), void* arg) {
    auto* thread = static_cast<DbfThread*>(std::malloc(sizeof(DbfThread)));
    if (thread == nullptr) return nullptr;
    *thread = DbfThread{pthread_t{}, work, arg};
    if (pthread_create(&thread->id, nullptr, run, thread) == 0) return thread;
    std::free(thread);
    return nullptr;
}

void dbf_cache_thread_join(DbfThread* thread) {
    pthread_join(thread->id, nullptr);
    std::free(thread);
}

int dbf_cache_handle_copy(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void dbf_cache_handle_close(int fd) { close(fd); }

int dbf_cache_processors() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? int(online) : 1;
}

long dbf_cache_read_at(int fd, uint8_t* bytes, size_t n, long offset) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, bytes + done, n - done, off_t(offset) + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return long(done);
}
