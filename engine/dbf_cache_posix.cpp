// The table file read cache's room on POSIX: reserved with mmap (private,
// anonymous, no swap set aside for the part never written), offered large
// pages with madvise, and given back with munmap. The engine's other host
// access is io_posix.cpp.
//
// Uses: dbf_cache.h.
#include "engine/dbf_cache.h"

#include <sys/mman.h>

uint8_t* dbf_cache_room_reserve(size_t bytes) {
    void* room =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return room != MAP_FAILED ? static_cast<uint8_t*>(room) : nullptr;
}

void dbf_cache_room_large_pages(uint8_t* room, size_t bytes) {
    madvise(room, bytes, MADV_HUGEPAGE);  // refused: the pages stay small
}

void dbf_cache_room_release(uint8_t* room, size_t bytes) { munmap(room, bytes); }
