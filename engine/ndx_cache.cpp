// What is remembered of an index file's pages. Page images are kept in a
// direct-mapped table of NDX_CACHE_PAGES_MAX slots, page p in slot p modulo
// the table size. Pages are numbered densely from 1, so up to that many
// pages every page has a slot of its own; past it later ones share slots
// and clean ones simply push each other out. An image not yet written to
// the file (pending) is never pushed out: a clean page does not take its
// slot, and the index layer writes it before another pending page takes the
// slot. The slots' tags grow with the greatest page held, and their images
// come a chunk of NDX_CACHE_CHUNK slots at a time as pages reach them, so
// the memory follows the file, and an image, once there, never moves.
//
// A level buffer may read its page in place in the cache (IndexPage::bytes,
// ndx_layout.h): such an image keeps its place and its page while it is
// read there. A clean page for the same slot is then not held, and before
// another page is made pending in the slot, or the cache is cleared, each
// level buffer reading the slot gets a copy of its own.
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
#include <array>
#include <cstdlib>
#include <cstring>

constexpr uint32_t NDX_CACHE_PAGES_MIN = 64;
constexpr uint32_t NDX_CACHE_CHUNK = 64;  // slots whose images are allocated together
constexpr int NDX_CACHE_LINE = 64;        // bytes the processor brings in at once
constexpr uint32_t NDX_COUNT_PAGES_MAX = 1u << 24;
static_assert((NDX_CACHE_PAGES_MAX & (NDX_CACHE_PAGES_MAX - 1)) == 0 && NDX_CACHE_PAGES_MAX % NDX_CACHE_CHUNK == 0);

struct NdxCache {
    uint32_t slots = 0;          // slots with a tag so far: a power of two, at most NDX_CACHE_PAGES_MAX
    uint32_t* tags = nullptr;    // page held by each slot, 0 = none
    uint8_t* pending = nullptr;  // per slot: 1 = image not yet in the file
    uint32_t pending_count = 0;
    std::array<uint8_t*, NDX_CACHE_PAGES_MAX / NDX_CACHE_CHUNK> chunks{};  // NDX_CACHE_CHUNK images each, or nullptr
    uint32_t counted = 0;       // pages with room in counts
    int32_t* counts = nullptr;  // by page number, NDX_COUNT_UNKNOWN = not known
};

namespace {

uint32_t slot_of(uint32_t page) { return page & (NDX_CACHE_PAGES_MAX - 1); }

void release(NdxCache* cache) {
    std::free(cache->tags);
    std::free(cache->pending);
    for (uint8_t* chunk : cache->chunks) std::free(chunk);
    std::free(cache->counts);
    std::free(cache);
}

NdxCache* empty_cache() {
    auto* cache = static_cast<NdxCache*>(std::malloc(sizeof(NdxCache)));
    if (cache != nullptr) *cache = NdxCache{};
    return cache;
}

// A slot's image; its chunk must be there.
uint8_t* image_of(const NdxCache* cache, uint32_t slot) {
    return cache->chunks[slot / NDX_CACHE_CHUNK] + size_t(slot % NDX_CACHE_CHUNK) * NDX_PAGE_SIZE;
}

// The slot of `page` when it holds that page's image, else nullptr.
const NdxCache* holding(const IndexFile* index, uint32_t page, uint32_t* slot) {
    const NdxCache* cache = index->cache;
    *slot = slot_of(page);
    return cache != nullptr && page != 0 && *slot < cache->slots && cache->tags[*slot] == page ? cache : nullptr;
}

// Tags and pending marks for `slots` slots, those held kept.
bool grow_marks(NdxCache* cache, uint32_t slots) {
    auto* tags = static_cast<uint32_t*>(std::realloc(cache->tags, size_t(slots) * sizeof(uint32_t)));
    if (tags == nullptr) return false;
    cache->tags = tags;
    auto* pending = static_cast<uint8_t*>(std::realloc(cache->pending, slots));
    if (pending == nullptr) return false;
    cache->pending = pending;
    std::fill(tags + cache->slots, tags + slots, 0u);
    std::fill(pending + cache->slots, pending + slots, uint8_t(0));
    cache->slots = slots;
    return true;
}

// The cache, with a tag and an image for `page`'s slot; nullptr when there
// is no memory for them.
NdxCache* table_for(IndexFile* index, uint32_t page) {
    if (index->cache == nullptr && (index->cache = empty_cache()) == nullptr) return nullptr;
    NdxCache* cache = index->cache;
    const uint32_t slot = slot_of(page);
    if (slot >= cache->slots) {
        uint32_t slots = std::max(cache->slots, NDX_CACHE_PAGES_MIN);
        while (slots <= slot) slots *= 2;
        if (!grow_marks(cache, slots)) return nullptr;
    }
    uint8_t*& chunk = cache->chunks[slot / NDX_CACHE_CHUNK];
    if (chunk == nullptr) chunk = static_cast<uint8_t*>(std::malloc(size_t(NDX_CACHE_CHUNK) * NDX_PAGE_SIZE));
    return chunk != nullptr ? cache : nullptr;
}

bool read_in_place(const IndexFile* index, const uint8_t* image) {
    for (const IndexPage* b = index->levels; b; b = b->child)
        if (b->bytes == image) return true;
    return false;
}

// The level buffer gets a copy of the bytes it reads, and the index's key
// pointer into them moves with them.
void copy_own(IndexFile* index, IndexPage* b) {
    uint8_t* own = b->own.data();
    if (b->bytes == own) return;
    std::memcpy(own, b->bytes, NDX_PAGE_SIZE);
    if (index->key >= b->bytes && index->key < b->bytes + NDX_PAGE_SIZE) index->key = own + (index->key - b->bytes);
    b->bytes = own;
}

}  // namespace

void ndx_page_own(IndexFile* index, IndexPage* b) { copy_own(index, b); }

bool ndx_cache_get(IndexFile* index, uint32_t page, uint8_t* out) {
    uint32_t slot;
    const NdxCache* cache = holding(index, page, &slot);
    if (cache == nullptr) return false;
    std::memcpy(out, image_of(cache, slot), NDX_PAGE_SIZE);
    return true;
}

uint8_t* ndx_cache_image(IndexFile* index, uint32_t page) {
    uint32_t slot;
    const NdxCache* cache = holding(index, page, &slot);
    return cache != nullptr ? image_of(cache, slot) : nullptr;
}

void ndx_cache_prefetch(const IndexFile* index, uint32_t page) {
    const NdxCache* cache = index->cache;
    const uint32_t slot = slot_of(page);
    if (cache == nullptr || slot >= cache->slots || cache->chunks[slot / NDX_CACHE_CHUNK] == nullptr) return;
    // The slot's tag and image together, without waiting for the tag: an
    // image brought in for another page costs nothing but the transfer.
    __builtin_prefetch(cache->tags + slot);
    const uint8_t* image = image_of(cache, slot);
    for (int at = 0; at < NDX_PAGE_SIZE; at += NDX_CACHE_LINE) __builtin_prefetch(image + at);
}

void ndx_cache_put(IndexFile* index, uint32_t page, const uint8_t* image) {
    if (page == 0) return;
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr) return;
    uint32_t slot = slot_of(page);
    if (cache->pending[slot]) return;  // newer than the file, or not yet written
    uint8_t* held = image_of(cache, slot);
    if (read_in_place(index, held)) return;  // what a level buffer reads stays
    cache->tags[slot] = page;
    std::memcpy(held, image, NDX_PAGE_SIZE);
}

uint8_t* ndx_cache_pending_room(IndexFile* index, uint32_t page) {
    if (page == 0) return nullptr;
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr) return nullptr;
    uint32_t slot = slot_of(page);
    if (cache->pending[slot] && cache->tags[slot] != page) return nullptr;
    uint8_t* held = image_of(cache, slot);
    for (IndexPage* b = index->levels; b; b = b->child)
        if (b->bytes == held && b->page_no != page) copy_own(index, b);
    if (!cache->pending[slot]) ++cache->pending_count;
    cache->pending[slot] = 1;
    cache->tags[slot] = page;
    return held;
}

bool ndx_cache_put_pending(IndexFile* index, uint32_t page, const uint8_t* image) {
    uint8_t* room = ndx_cache_pending_room(index, page);
    if (room != nullptr) std::memcpy(room, image, NDX_PAGE_SIZE);
    return room != nullptr;
}

uint32_t ndx_cache_pending_rival(IndexFile* index, uint32_t page) {
    NdxCache* cache = table_for(index, page);
    if (cache == nullptr || page == 0) return 0;
    uint32_t slot = slot_of(page);
    return cache->pending[slot] && cache->tags[slot] != page ? cache->tags[slot] : 0;
}

void ndx_cache_written(IndexFile* index, uint32_t page) {
    uint32_t slot;
    NdxCache* cache = index->cache;
    if (holding(index, page, &slot) == nullptr || !cache->pending[slot]) return;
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
    uint32_t slot;
    NdxCache* cache = index->cache;
    if (holding(index, page, &slot) != nullptr && !cache->pending[slot]) cache->tags[slot] = 0;
}

void ndx_cache_clear(IndexFile* index) {
    if (index->cache == nullptr) return;
    for (IndexPage* b = index->levels; b; b = b->child) copy_own(index, b);
    release(index->cache);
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
