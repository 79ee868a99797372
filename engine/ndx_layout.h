// The layout of an open index file (internal to the engine): the handle and
// the level buffers of the path through the tree that the index layer
// (ndx.h) works on and its page cache (ndx_cache.h) shares.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dbf_layout.h"

constexpr int NDX_PAGE_SIZE = 512;
constexpr int NDX_PAGE_SLACK = 104;  // room for one entry more than M while splitting
constexpr int NDX_EXPR_MAX = 99;
constexpr int NDX_KEY_MAX = 112;

enum : uint16_t { NDX_KEY_CHAR = 0, NDX_KEY_NUMERIC = 1, NDX_KEY_INTEGER = 2 };

// One level buffer of the path through the tree. Its page's bytes are its
// own, or, for a page the page cache holds, read in place there (see
// ndx_cache.cpp); a page split or built is in its own bytes, which have
// room for one entry more than a page.
struct IndexPage {
    uint8_t* bytes;  // `own`, or the page's image in the cache
    std::array<uint8_t, NDX_PAGE_SIZE + NDX_PAGE_SLACK> own;
    uint32_t page_no;
    int16_t pos;
    IndexPage* child;
    IndexPage* parent;
};

struct NdxCache;    // page images of the file: pages read, and changed pages until the flush
struct NdxKeyPlan;  // the key's fields in the table it was last built for

struct IndexFile {
    char name[DBF_PATH_MAX + 1];
    int fd;
    std::array<uint8_t, NDX_PAGE_SIZE> header;
    IndexPage* levels;   // root level, head of the chain
    IndexPage* deepest;  // last level buffer allocated
    IndexPage* current;  // end of the current path, or nullptr
    const uint8_t* key;  // key of the current entry inside a level buffer
    bool dirty;
    NdxCache* cache;  // pages read from the file or changed since the flush, or nullptr
    bool unsynced;    // written to since its last sync
    NdxKeyPlan* key_plan;  // the key's fields in the table last keyed, or nullptr (ndx.h)
};
