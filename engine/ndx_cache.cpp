// What is remembered of an index file's pages. Page images are kept in a
// direct-mapped table of slots, one slot per page number modulo the table
// size. Pages are numbered densely from 1, so while the table is at least
// as large as the file every page has a slot of its own; past
// NDX_CACHE_PAGES_MAX pages later ones share slots and clean ones simply
// push each other out. An image not yet written to the file (pending) is
// never pushed out: a clean page does not take its slot, and the index
// layer writes it before another pending page takes the slot.
//
// Subtree counts are kept by page number in an array that grows to the
// greatest page counted.
//
// Both are a speed-up only: its memory comes from the C heap directly,
// not from engine_io, and when memory is short the index works without it
// (every page is then read from the file, and counts are found by walking).
//
// Uses: engine.h; no file access.
#include "engine/ndx_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

constexpr uint32_t NDX_CACHE_PAGES_MIN = 64;
constexpr int NDX_CACHE_LINE = 64;  // bytes the processor brings in at once
constexpr uint32_t NDX_COUNT_PAGES_MAX = 1u << 24;

struct NdxCache {
    uint32_t slots = 0;          // a power of two
    uint32_t* tags = nullptr;    // page held by each slot, 0 = none
    uint8_t* images = nullptr;   // slots x NDX_PAGE_SIZE bytes
    uint8_t* pending = nullptr;  // per slot: 1 = image not yet in the file
    uint32_t pending_count = 0;
    uint32_t counted = 0;       // pages with room in counts
    int32_t* counts = nullptr;  // by page number, NDX_COUNT_UNKNOWN = not known
};

namespace {

void release(NdxCache* cache) {
    std::free(cache->tags);
    std::free(cache->images);
    std::free(cache->pending);
    std::free(cache->counts);
    std::free(cache);
}

NdxCache* empty_cache() {
    auto* cache = static_cast<NdxCache*>(std::malloc(sizeof(NdxCache)));
    if (cache != nullptr) *cache = NdxCache{};
    return cache;
}

uint8_t* image_of(NdxCache* cache, uint32_t slot) { return cache->images + size_t(slot) * NDX_PAGE_SIZE; }

// Grows the image table to `slots` slots, keeping what it held. The arrays
// grow in place where the heap allows (held images are then neither copied
// nor given fresh memory); on failure the table keeps its size.
bool grow_table(NdxCache* cache, uint32_t slots) {
    const uint32_t old = cache->slots;
    auto* tags = static_cast<uint32_t*>(std::realloc(cache->tags, size_t(slots) * sizeof(uint32_t)));
    if (tags == nullptr) return false;
    cache->tags = tags;
    auto* pending = static_cast<uint8_t*>(std::realloc(cache->pending, slots));
    if (pending == nullptr) return false;
    cache->pending = pending;
    auto* images = static_cast<uint8_t*>(std::realloc(cache->images, size_t(slots) * NDX_PAGE_SIZE));
    if (images == nullptr) return false;
    cache->images = images;
    std::fill(tags + old, tags + slots, 0u);
    std::fill(pending + old, pending + slots, uint8_t(0));
    cache->slots = slots;
    // The new size is a multiple of the old one: a page's slot is either the
    // one it has or one past the old size, where nothing is held yet, so
    // pages in different slots stay in different slots.
    for (uint32_t s = 0; s < old; ++s) {
        const uint32_t page = tags[s], to = page & (slots - 1);
        if (page == 0 || to == s) continue;
        tags[to] = page;
        pending[to] = pending[s];
        std::memcpy(image_of(cache, to), image_of(cache, s), NDX_PAGE_SIZE);
        tags[s] = 0;
        pending[s] = 0;
    }
    return true;
}

// The cache, its table grown (when it can be) so that `page` has a slot of
// its own; nullptr when there is no table at all.
NdxCache* table_for(IndexFile* index, uint32_t page) {
    if (index->cache == nullptr && (index->cache = empty_cache()) == nullptr) return nullptr;
    NdxCache* cache = index->cache;
    if (cache->slots != 0 && (page < cache->slots || cache->slots >= NDX_CACHE_PAGES_MAX)) return cache;
    uint32_t slots = cache->slots != 0 ? cache->slots : NDX_CACHE_PAGES_MIN;
    while (slots <= page && slots < NDX_CACHE_PAGES_MAX) slots *= 2;
    grow_table(cache, slots);  // on failure keep what there is
    return cache->slots != 0 ? cache : nullptr;
}

}  // namespace

bool ndx_cache_get(IndexFile* index, uint32_t page, uint8_t* out) {
    NdxCache* cache = index->cache;
    if (cache == nullptr || cache->slots == 0 || page == 0) return false;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] != page) return false;
    std::memcpy(out, image_of(cache, slot), NDX_PAGE_SIZE);
    return true;
}

void ndx_cache_prefetch(const IndexFile* index, uint32_t page) {
    const NdxCache* cache = index->cache;
    if (cache == nullptr || cache->slots == 0) return;
    // The slot's tag and image together, without waiting for the tag: an
    // image brought in for another page costs nothing but the transfer.
    uint32_t slot = page & (cache->slots - 1);
    __builtin_prefetch(cache->tags + slot);
    const uint8_t* image = cache->images + size_t(slot) * NDX_PAGE_SIZE;
    for (int at = 0; at < NDX_PAGE_SIZE; at += NDX_CACHE_LINE) __builtin_prefetch(image + at);
}

void ndx_cache_put(IndexFile* index, uint32_t page, const uint8_t* image) {
    if (page == 0) return;
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr) return;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->pending[slot]) return;  // newer than the file, or not yet written
    cache->tags[slot] = page;
    std::memcpy(image_of(cache, slot), image, NDX_PAGE_SIZE);
}

uint8_t* ndx_cache_pending_room(IndexFile* index, uint32_t page) {
    if (page == 0) return nullptr;
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr) return nullptr;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->pending[slot] && cache->tags[slot] != page) return nullptr;
    if (!cache->pending[slot]) ++cache->pending_count;
    cache->pending[slot] = 1;
    cache->tags[slot] = page;
    return image_of(cache, slot);
}

bool ndx_cache_put_pending(IndexFile* index, uint32_t page, const uint8_t* image) {
    uint8_t* room = ndx_cache_pending_room(index, page);
    if (room != nullptr) std::memcpy(room, image, NDX_PAGE_SIZE);
    return room != nullptr;
}

uint32_t ndx_cache_pending_rival(IndexFile* index, uint32_t page) {
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr || page == 0) return 0;
    uint32_t slot = page & (cache->slots - 1);
    return cache->pending[slot] && cache->tags[slot] != page ? cache->tags[slot] : 0;
}

void ndx_cache_written(IndexFile* index, uint32_t page) {
    NdxCache* cache = index->cache;
    if (cache == nullptr || cache->slots == 0 || page == 0) return;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] != page || !cache->pending[slot]) return;
    cache->pending[slot] = 0;
    --cache->pending_count;
}

uint32_t ndx_cache_pending_count(const IndexFile* index) {
    return index->cache != nullptr ? index->cache->pending_count : 0;
}

bool ndx_cache_each_pending(IndexFile* index,
                            bool (*visit)(uint32_t page, const uint8_t* image, void* context),
                            void* context) {
    NdxCache* cache = index->cache;
    if (cache == nullptr || cache->pending_count == 0) return true;
    // Listed first, so that the visit may mark pages written.
    auto* slots = static_cast<uint32_t*>(std::malloc(size_t(cache->pending_count) * sizeof(uint32_t)));
    if (slots == nullptr) {  // short of memory: in slot order
        for (uint32_t s = 0; s < cache->slots; ++s)
            if (cache->pending[s] && !visit(cache->tags[s], image_of(cache, s), context)) return false;
        return true;
    }
    uint32_t listed = 0;
    for (uint32_t s = 0; s < cache->slots; ++s)
        if (cache->pending[s]) slots[listed++] = s;
    std::sort(slots, slots + listed,
              [cache](uint32_t a, uint32_t b) { return cache->tags[a] < cache->tags[b]; });
    bool going = true;
    for (uint32_t i = 0; i < listed && going; ++i)
        going = visit(cache->tags[slots[i]], image_of(cache, slots[i]), context);
    std::free(slots);
    return going;
}

void ndx_cache_drop(IndexFile* index, uint32_t page) {
    NdxCache* cache = index->cache;
    if (cache == nullptr || cache->slots == 0) return;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] == page && !cache->pending[slot]) cache->tags[slot] = 0;
}

void ndx_cache_clear(IndexFile* index) {
    if (index->cache != nullptr) release(index->cache);
    index->cache = nullptr;
}

bool ndx_cache_counts_kept(const IndexFile* index) {
    return index->cache != nullptr && index->cache->counted != 0;
}

int32_t ndx_cache_count(const IndexFile* index, uint32_t page) {
    const NdxCache* cache = index->cache;
    if (cache == nullptr || page >= cache->counted) return NDX_COUNT_UNKNOWN;
    return cache->counts[page];
}

bool ndx_cache_set_count(IndexFile* index, uint32_t page, int32_t count) {
    NdxCache* cache = index->cache;
    if (cache != nullptr && page < cache->counted) {
        cache->counts[page] = count;
        return true;
    }
    if (count == NDX_COUNT_UNKNOWN) return true;  // nothing was known
    if (page >= NDX_COUNT_PAGES_MAX) return false;
    if (cache == nullptr && (index->cache = cache = empty_cache()) == nullptr) return false;
    uint32_t room = cache->counted != 0 ? cache->counted : NDX_CACHE_PAGES_MIN;
    while (room <= page) room *= 2;
    auto* counts = static_cast<int32_t*>(std::realloc(cache->counts, size_t(room) * sizeof(int32_t)));
    if (counts == nullptr) return false;
    for (uint32_t p = cache->counted; p < room; ++p) counts[p] = NDX_COUNT_UNKNOWN;
    cache->counts = counts;
    cache->counted = room;
    cache->counts[page] = count;
    return true;
}
