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
// Both are a speed-up only: when memory is short the index works without
// them (every page is then read from the file, and counts are found by
// walking). Their memory comes from the C heap directly, not from
// engine_io's alloc, except the images of an index past
// NDX_CACHE_HEAP_PAGES pages: they move once into room reserved through
// engine_io's map for the most slots there are, offered large pages, so
// that a growing index neither copies its images again nor takes a page
// fault for every few images (refused, they stay on the heap).
//
// Uses: engine.h; no file access; memory from the C heap and engine_io.
#include "engine/ndx_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

constexpr uint32_t NDX_CACHE_PAGES_MIN = 64;
constexpr uint32_t NDX_CACHE_HEAP_PAGES = 256;
constexpr int NDX_CACHE_LINE = 64;  // bytes the processor brings in at once
constexpr size_t NDX_CACHE_ROOM_BYTES = size_t(NDX_CACHE_PAGES_MAX) * NDX_PAGE_SIZE;
constexpr uint32_t NDX_COUNT_PAGES_MAX = 1u << 24;

struct NdxCache {
    uint32_t slots = 0;          // a power of two
    uint32_t* tags = nullptr;    // page held by each slot, 0 = none
    uint8_t* images = nullptr;   // slots x NDX_PAGE_SIZE bytes
    // engine_io's as the images moved into reserved room (NDX_CACHE_ROOM_BYTES), or
    // nullptr while they are on the heap.
    void (*unmap)(void* p, size_t n) = nullptr;
    uint8_t* pending = nullptr;  // per slot: 1 = image not yet in the file
    uint32_t pending_count = 0;
    uint32_t counted = 0;       // pages with room in counts
    int32_t* counts = nullptr;  // by page number, NDX_COUNT_UNKNOWN = not known
};

namespace {

void release(NdxCache* cache) {
    std::free(cache->tags);
    if (cache->unmap != nullptr)
        cache->unmap(cache->images, NDX_CACHE_ROOM_BYTES);
    else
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

// Room for `slots` tags and pending marks, those held kept; the new ones
// are cleared by grow_table.
bool grow_marks(NdxCache* cache, uint32_t slots) {
    auto* tags = static_cast<uint32_t*>(std::realloc(cache->tags, size_t(slots) * sizeof(uint32_t)));
    if (tags == nullptr) return false;
    cache->tags = tags;
    auto* pending = static_cast<uint8_t*>(std::realloc(cache->pending, slots));
    if (pending == nullptr) return false;
    cache->pending = pending;
    return true;
}

// The images in room of their own for `slots` slots: reserved through
// engine_io once they outgrow NDX_CACHE_HEAP_PAGES (each held image copied
// into its new slot), else on the heap, grown in place where the heap
// allows (held images are then neither copied nor given fresh memory).
// False when the memory is refused: the images stay where they were.
bool grow_images(NdxCache* cache, uint32_t& slots) {
    if (cache->unmap != nullptr) return true;  // room for the most slots already
    if (slots > NDX_CACHE_HEAP_PAGES) {
        auto* room = static_cast<uint8_t*>(engine_io.map(NDX_CACHE_ROOM_BYTES));
        if (room != nullptr) {
            engine_io.map_large(room, NDX_CACHE_ROOM_BYTES);
            slots = NDX_CACHE_PAGES_MAX;
            for (uint32_t s = 0; s < cache->slots; ++s)
                if (const uint32_t page = cache->tags[s]; page != 0)
                    std::memcpy(room + size_t(page & (slots - 1)) * NDX_PAGE_SIZE, image_of(cache, s), NDX_PAGE_SIZE);
            std::free(cache->images);
            cache->images = room;
            cache->unmap = engine_io.unmap;
            return true;
        }
    }
    auto* images = static_cast<uint8_t*>(std::realloc(cache->images, size_t(slots) * NDX_PAGE_SIZE));
    if (images == nullptr) return false;
    cache->images = images;
    return true;
}

// Grows the image table to `slots` slots at least, keeping what it held;
// on failure the table keeps its size.
bool grow_table(NdxCache* cache, uint32_t slots) {
    const uint32_t old = cache->slots;
    const bool on_heap = cache->unmap == nullptr;
    // The marks first, as many as the images may come to have.
    if (!grow_marks(cache, on_heap && slots > NDX_CACHE_HEAP_PAGES ? NDX_CACHE_PAGES_MAX : slots) ||
        !grow_images(cache, slots))
        return false;
    std::fill(cache->tags + old, cache->tags + slots, 0u);
    std::fill(cache->pending + old, cache->pending + slots, uint8_t(0));
    cache->slots = slots;
    const bool copied = on_heap && cache->unmap != nullptr;  // the images are in their new slots already
    // The new size is a multiple of the old one: a page's slot is either the
    // one it has or one past the old size, where nothing is held yet, so
    // pages in different slots stay in different slots.
    uint32_t* tags = cache->tags;
    uint8_t* pending = cache->pending;
    for (uint32_t s = 0; s < old; ++s) {
        const uint32_t page = tags[s], to = page & (slots - 1);
        if (page == 0 || to == s) continue;
        tags[to] = page;
        pending[to] = pending[s];
        if (!copied) std::memcpy(image_of(cache, to), image_of(cache, s), NDX_PAGE_SIZE);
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
    if (cache == nullptr || cache->slots == 0 || page == 0) return;
    uint32_t slot = page & (cache->slots - 1);
    if (cache->tags[slot] != page) return;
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
