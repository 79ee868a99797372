// Clean page images of one index file: a direct-mapped table of slots, one
// slot per page number modulo the table size. Pages are numbered densely
// from 1, so while the table is at least as large as the file every page
// has a slot of its own; past NDX_CACHE_PAGES_MAX pages later ones share
// slots and simply push each other out.
//
// The cache is a speed-up only: its memory comes from the C heap directly,
// not from engine_io, and when memory is short the index works without it
// (every page is then read from the file, as without a cache).
//
// Uses: engine.h; no file access.
#include "engine/ndx_cache.h"

#include <cstdlib>
#include <cstring>

constexpr uint32_t NDX_CACHE_PAGES_MIN = 64;
constexpr uint32_t NDX_CACHE_PAGES_MAX = 16384;  // 8 MiB of page images per index

struct NdxCache {
    uint32_t slots = 0;        // a power of two
    uint32_t* tags = nullptr;  // page held by each slot, 0 = none
    uint8_t* images = nullptr; // slots x NDX_PAGE_SIZE bytes
};

namespace {

void release(NdxCache* cache) {
    std::free(cache->tags);
    std::free(cache->images);
    std::free(cache);
}

uint8_t* image_of(NdxCache* cache, uint32_t slot) { return cache->images + size_t(slot) * NDX_PAGE_SIZE; }

// A table of `slots` slots holding what the old one held.
NdxCache* make_table(NdxCache* old, uint32_t slots) {
    auto* cache = static_cast<NdxCache*>(std::malloc(sizeof(NdxCache)));
    if (cache == nullptr) return nullptr;
    cache->slots = slots;
    cache->tags = static_cast<uint32_t*>(std::calloc(slots, sizeof(uint32_t)));
    cache->images = static_cast<uint8_t*>(std::malloc(size_t(slots) * NDX_PAGE_SIZE));
    if (cache->tags == nullptr || cache->images == nullptr) {
        release(cache);
        return nullptr;
    }
    if (old != nullptr) {
        for (uint32_t s = 0; s < old->slots; ++s) {
            uint32_t page = old->tags[s];
            if (page == 0) continue;
            uint32_t to = page & (slots - 1);
            cache->tags[to] = page;
            std::memcpy(image_of(cache, to), image_of(old, s), NDX_PAGE_SIZE);
        }
    }
    return cache;
}

// The table, grown (when it can be) so that `page` has a slot of its own.
NdxCache* table_for(IndexFile* index, uint32_t page) {
    NdxCache* cache = index->cache;
    if (cache != nullptr && (page < cache->slots || cache->slots >= NDX_CACHE_PAGES_MAX)) return cache;
    uint32_t slots = cache != nullptr ? cache->slots : NDX_CACHE_PAGES_MIN;
    while (slots <= page && slots < NDX_CACHE_PAGES_MAX) slots *= 2;
    NdxCache* grown = make_table(cache, slots);
    if (grown == nullptr) return cache;  // keep what there is
    if (cache != nullptr) release(cache);
    index->cache = grown;
    return grown;
}

}  // namespace

bool ndx_cache_get(IndexFile* index, uint32_t page, uint8_t* out) {
    NdxCache* cache = index->cache;
    if (cache == nullptr || page == 0) return false;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] != page) return false;
    std::memcpy(out, image_of(cache, slot), NDX_PAGE_SIZE);
    return true;
}

void ndx_cache_put(IndexFile* index, uint32_t page, const uint8_t* image) {
    if (page == 0) return;
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr) return;
    uint32_t slot = page & (cache->slots - 1);
    cache->tags[slot] = page;
    std::memcpy(image_of(cache, slot), image, NDX_PAGE_SIZE);
}

void ndx_cache_drop(IndexFile* index, uint32_t page) {
    NdxCache* cache = index->cache;
    if (cache == nullptr) return;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] == page) cache->tags[slot] = 0;
}

void ndx_cache_clear(IndexFile* index) {
    if (index->cache != nullptr) release(index->cache);
    index->cache = nullptr;
}
