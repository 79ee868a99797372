// Ordinal positions in index order through subtree counts.
//
// The number of leaf entries below a page is its own entry count for a leaf
// and the sum over its children for an interior page. Counts are worked out
// on demand from the pages (through the page cache) and remembered by the
// index layer, which forgets the counts of every page on the path it
// changes; so after an insert, a split or a delete only the pages of that
// path are summed again, and positions stay cheap while the index changes.
//
// The k-th entry is reached by one descent from the root through ndx_fetch,
// taking at each level the child whose entries include it, so the level
// buffers end as a go-top and k - 1 steps leave them. A page that is neither
// a clean leaf nor a clean interior page, a cycle of pages or a count that
// does not add up makes the caller walk instead.
//
// Uses the index layer's level buffers (ndx_fetch), its page images and
// remembered counts (ndx_cache.h); reads no file itself.
#include "engine/ordinal.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/ndx_cache.h"

namespace {

constexpr int ORDINAL_DEPTH_MAX = 40;     // as deep as the level buffers go
constexpr int32_t ORDINAL_COUNTING = -2;  // remembered while a page's children are summed

uint32_t get_u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

enum class Kind { LEAF, INTERIOR, ODD };

// One page image.
struct PageView {
    const IndexFile* index;
    const uint8_t* data;

    int count() const { return data[0] | (data[1] << 8); }
    const uint8_t* entry(int i) const { return data + 4 + i * ndx_entry_size(index); }
    uint32_t child(int i) const { return get_u32(entry(i)); }  // i == count(): last child
    int32_t record(int i) const { return int32_t(get_u32(entry(i) + 4)); }
    bool fits() const {
        int size = ndx_entry_size(index);
        return size >= 12 && count() <= ndx_max_entries(index) && 4 + count() * size + 4 <= NDX_PAGE_SIZE;
    }
    // A leaf has only record entries and no children; an interior page only
    // children. An empty page with no last child is an empty leaf.
    Kind kind() const {
        int n = count();
        bool leaf = child(n) == 0, interior = true;
        for (int i = 0; i < n; ++i) {
            leaf = leaf && child(i) == 0 && record(i) != 0;
            interior = interior && record(i) == 0;
        }
        if (leaf) return Kind::LEAF;
        return interior && n + child(n) > 0 ? Kind::INTERIOR : Kind::ODD;
    }
};

// Entries below `page`, but at most `cap`: counting a subtree stops once
// cap entries are found (only complete counts are remembered). -1 when they
// cannot be counted.
int32_t subtree_count(IndexFile* x, uint32_t page, int depth,
                      int32_t cap = std::numeric_limits<int32_t>::max()) {
    if (page == 0) return 0;  // an empty slot of an interior page
    int32_t known = ndx_cache_count(x, page);
    if (known >= 0) return std::min(known, cap);
    if (known == ORDINAL_COUNTING || depth >= ORDINAL_DEPTH_MAX) return -1;  // a cycle
    std::array<uint8_t, NDX_PAGE_SIZE> image;
    if (!ndx_page_image(x, page, image.data())) return -1;
    PageView v{x, image.data()};
    if (!v.fits()) return -1;
    Kind kind = v.kind();
    int64_t total = 0;
    if (kind == Kind::LEAF) {
        total = v.count();
    } else if (kind == Kind::INTERIOR && ndx_cache_set_count(x, page, ORDINAL_COUNTING)) {
        for (int i = 0; i <= v.count() && total >= 0 && total < cap; ++i) {
            int32_t c = subtree_count(x, v.child(i), depth + 1, int32_t(cap - total));
            total = c < 0 || total + c > std::numeric_limits<int32_t>::max() ? -1 : total + c;
        }
        if (total >= cap) {  // not every child was counted
            ndx_cache_set_count(x, page, NDX_COUNT_UNKNOWN);
            return cap;
        }
    } else {
        return -1;
    }
    ndx_cache_set_count(x, page, total < 0 ? NDX_COUNT_UNKNOWN : int32_t(total));
    return total < 0 ? -1 : std::min(int32_t(total), cap);
}

}  // namespace

int32_t ordinal_goto(IndexFile* x, int32_t k) {
    if (k < 1) return -1;
    x->current = nullptr;
    uint32_t page = ndx_root(x);
    int32_t left = k;  // the entry's ordinal within the subtree of `page`
    for (int depth = 0; depth < ORDINAL_DEPTH_MAX; ++depth) {
        IndexPage* b = ndx_fetch(x, page);
        if (b == nullptr) return -1;
        PageView v{x, b->bytes};
        if (!v.fits()) break;
        Kind kind = v.kind();
        // Past the last entry: the walk runs off the end. An empty index
        // leaves the table before the first record instead: the caller walks.
        bool past_end = false;
        if (kind == Kind::LEAF) {
            if (left <= v.count()) {
                b->pos = int16_t(left - 1);
                x->key = v.entry(left - 1) + 8;
                return v.record(left - 1);
            }
            past_end = v.count() > 0;
        } else if (kind == Kind::INTERIOR) {
            int i = 0;
            int32_t c = 0;
            for (; i <= v.count(); ++i) {
                if ((c = subtree_count(x, v.child(i), depth + 1, left)) < 0 || left <= c) break;
                left -= c;
            }
            if (i <= v.count() && c >= left) {
                b->pos = int16_t(i);
                page = v.child(i);
                continue;
            }
            past_end = i > v.count() && left < k;
        }
        if (past_end && depth == 0) {
            x->current = nullptr;
            return 0;
        }
        break;
    }
    x->current = nullptr;
    return -1;
}

int32_t ordinal_of_path(IndexFile* x, int32_t r) {
    const IndexPage* leaf = x->current;
    if (leaf == nullptr) return 0;
    PageView v{x, leaf->bytes};
    if (!v.fits() || v.kind() != Kind::LEAF || leaf->pos < 0 || leaf->pos >= v.count() ||
        v.record(leaf->pos) != r)
        return 0;
    int64_t ordinal = int64_t(leaf->pos) + 1;
    const IndexPage* b = leaf;
    for (int depth = ORDINAL_DEPTH_MAX; b->parent != nullptr; b = b->parent) {
        const IndexPage* up = b->parent;
        PageView u{x, up->bytes};
        if (--depth == 0 || !u.fits() || u.kind() != Kind::INTERIOR || up->pos < 0 || up->pos > u.count() ||
            u.child(up->pos) != b->page_no)
            return 0;
        for (int i = 0; i < up->pos; ++i) {
            int32_t c = subtree_count(x, u.child(i), 1);
            if (c < 0) return 0;
            ordinal += c;
        }
    }
    if (b->page_no != ndx_root(x) || ordinal > std::numeric_limits<int32_t>::max()) return 0;
    return int32_t(ordinal);
}

int32_t ordinal_find(IndexFile* x, int32_t r, int32_t limit) {
    int32_t f = ndx_first(x);
    for (int32_t ordinal = 1; f != 0; ++ordinal) {
        if (f == r) return ordinal;
        if (ordinal > limit) break;
        f = ndx_next(x);
    }
    x->current = nullptr;
    return 0;
}
