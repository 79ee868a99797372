// The table file read cache's host side on POSIX, the defaults of its
// members of engine_io (io_posix.cpp puts them there): its room reserved
// with mmap (private, anonymous, no swap set aside for the part never
// written, in whole large pages), offered large pages with madvise and given
// back with munmap; the reading in the background on pthreads, through a
// copy of the file's handle (closed on exec, as the engine's own), with
// pread.
//
// Uses: dbf_cache.h, the POSIX calls named.
#include "engine/dbf_cache.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr size_t LARGE_PAGE = size_t(2) << 20;

// Room is reserved in whole large pages: the system then places it on a
// large page's boundary, so the large pages it is offered begin with it.
size_t whole_large_pages(size_t bytes) { return (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE; }

}  // namespace

void* dbf_cache_map(size_t bytes) {
    void* room = mmap(nullptr, whole_large_pages(bytes), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return room != MAP_FAILED ? room : nullptr;
}

void dbf_cache_map_large(void* room, size_t bytes) {
    madvise(room, bytes, MADV_HUGEPAGE);  // refused: the pages stay small
}

void dbf_cache_unmap(void* room, size_t bytes) { munmap(room, whole_large_pages(bytes)); }

struct EngineThread {
    pthread_t id;
    void (*work)(void*);
    void* arg;
};

namespace {

void* run(void* thread) {
    auto* t = static_cast<EngineThread*>(thread);
    t->work(t->arg);
    return nullptr;
}

}  // namespace

EngineThread* dbf_cache_thread_start(void (*work)(void*), void* arg) {
    auto* thread = static_cast<EngineThread*>(std::malloc(sizeof(EngineThread)));
    if (thread == nullptr) return nullptr;
    *thread = EngineThread{pthread_t{}, work, arg};
    if (pthread_create(&thread->id, nullptr, run, thread) == 0) return thread;
    std::free(thread);
    return nullptr;
}

void dbf_cache_thread_join(EngineThread* thread) {
    pthread_join(thread->id, nullptr);
    std::free(thread);
}

int dbf_cache_duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int dbf_cache_processors() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? int(online) : 1;
}

long dbf_cache_read_at(int fd, void* buf, size_t n, long offset) {
    auto* bytes = static_cast<uint8_t*>(buf);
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
