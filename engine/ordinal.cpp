// Ordinal positions in index order, by remembering the leaves of an
// unchanged index.
//
// Every walk made here steps with ndx_first / ndx_next, exactly as a go-top
// and skips would, and notes for each leaf it enters the ordinal of the
// leaf's first entry, how many entries it has and the path of pages (and the
// entry taken on each) from the root. A later ordinal within what was walked
// is reached by fetching that path again; each link is checked against the
// pages, and anything unexpected makes the caller walk. Navigation forgets an
// index's leaves whenever it changes the index.
//
// Uses the index layer's level buffers through ndx_fetch, ndx_first and
// ndx_next; reads no file itself.
#include "engine/ordinal.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

constexpr int ORDINAL_DEPTH_MAX = 32;

uint32_t get_u32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

struct PageView {
    const IndexFile* index;
    const IndexPage* buffer;

    int count() const { return buffer->data[0] | (buffer->data[1] << 8); }
    const uint8_t* entry(int i) const { return buffer->data.data() + 4 + i * ndx_entry_size(index); }
    uint32_t child(int i) const { return get_u32(entry(i)); }
    int32_t record(int i) const { return int32_t(get_u32(entry(i) + 4)); }
    bool fits() const {
        int size = ndx_entry_size(index);
        return size >= 12 && count() <= ndx_max_entries(index) && 4 + count() * size + 4 <= NDX_PAGE_SIZE;
    }
};

struct Leaf {
    int32_t first;    // ordinal of its first entry
    int32_t count;    // entries walked in it
    size_t path_at;   // its path in Walked::pages / Walked::pos, root first
    int depth;
};

struct Walked {
    const IndexFile* index = nullptr;
    std::vector<Leaf> leaves;
    std::vector<uint32_t> pages;
    std::vector<int16_t> pos;
    std::unordered_map<uint32_t, size_t> leaf_by_page;
    bool complete = false;  // the walk reached the last entry

    int32_t covered() const { return leaves.empty() ? 0 : leaves.back().first + leaves.back().count - 1; }
    void clear() {
        leaves.clear();
        pages.clear();
        pos.clear();
        leaf_by_page.clear();
        complete = false;
    }
    // Notes that the path stands on the entry with this ordinal.
    bool note(const IndexFile* x, int32_t ordinal) {
        const IndexPage* leaf = x->current;
        if (leaf == nullptr) return false;
        if (!leaves.empty() && pages[leaves.back().path_at + size_t(leaves.back().depth) - 1] == leaf->page_no) {
            ++leaves.back().count;
            return true;
        }
        std::array<const IndexPage*, ORDINAL_DEPTH_MAX> path{};
        int depth = 0;
        for (const IndexPage* b = leaf; b != nullptr; b = b->parent) {
            if (depth == ORDINAL_DEPTH_MAX) return false;
            path[size_t(depth++)] = b;
        }
        if (leaf->pos != 0 || leaf_by_page.count(leaf->page_no)) return false;
        leaf_by_page[leaf->page_no] = leaves.size();
        leaves.push_back(Leaf{ordinal, 1, pages.size(), depth});
        for (int d = depth - 1; d >= 0; --d) {
            pages.push_back(path[size_t(d)]->page_no);
            pos.push_back(path[size_t(d)]->pos);
        }
        return true;
    }
};

std::vector<Walked> all_walked;

Walked& walked_for(const IndexFile* x) {
    for (Walked& w : all_walked)
        if (w.index == x) return w;
    // Few indexes are open at a time; drop the ones no table holds any more.
    std::erase_if(all_walked, [](const Walked& w) {
        for (Table* t = tbl_list_head(); t != nullptr; t = t->next)
            for (int k = 1; k <= t->index_count; ++k)
                if (t->index[k] == w.index) return false;
        return true;
    });
    all_walked.push_back(Walked{});
    all_walked.back().index = x;
    return all_walked.back();
}

// Puts the path on entry `offset` of leaf `which`; its record number, or -1.
int32_t descend(IndexFile* x, const Walked& w, size_t which, int32_t offset) {
    const Leaf& leaf = w.leaves[which];
    bool last = which + 1 == w.leaves.size();
    x->current = nullptr;
    for (int d = 0; d < leaf.depth; ++d) {
        uint32_t page = w.pages[leaf.path_at + size_t(d)];
        if (d == 0 && page != ndx_root(x)) return -1;
        IndexPage* b = ndx_fetch(x, page);
        if (b == nullptr) return -1;
        PageView v{x, b};
        if (!v.fits()) return -1;
        int n = v.count();
        if (d + 1 < leaf.depth) {
            int16_t p = w.pos[leaf.path_at + size_t(d)];
            if (p < 0 || p > n || v.child(p) != w.pages[leaf.path_at + size_t(d) + 1]) return -1;
            b->pos = p;
            continue;
        }
        if ((last ? n < leaf.count : n != leaf.count) || offset >= n) return -1;
        if (v.child(offset) != 0 || v.record(offset) == 0) return -1;
        b->pos = int16_t(offset);
        x->key = v.entry(offset) + 8;
        return v.record(offset);
    }
    return -1;
}

// Starts or resumes the walk: the path on the last entry walked, its record
// number and ordinal; -1 when that cannot be done.
int32_t resume(IndexFile* x, Walked& w, int32_t* ordinal) {
    if (w.leaves.empty()) {
        int32_t r = ndx_first(x);
        if (r == 0 || !w.note(x, 1)) return -1;
        *ordinal = 1;
        return r;
    }
    *ordinal = w.covered();
    return descend(x, w, w.leaves.size() - 1, w.leaves.back().count - 1);
}

}  // namespace

int32_t ordinal_goto(IndexFile* x, int32_t k) {
    Walked& w = walked_for(x);
    if (k >= 1 && k <= w.covered()) {
        auto after = std::upper_bound(w.leaves.begin(), w.leaves.end(), k,
                                      [](int32_t ordinal, const Leaf& leaf) { return ordinal < leaf.first; });
        size_t which = size_t(after - w.leaves.begin()) - 1;
        int32_t r = descend(x, w, which, k - w.leaves[which].first);
        if (r < 0) w.clear();
        return r;
    }
    if (k < 1) return -1;
    if (w.complete) {  // fewer entries: the walk would have run off the end
        x->current = nullptr;
        return 0;
    }
    int32_t ordinal = 0;
    int32_t r = resume(x, w, &ordinal);
    if (r < 0) {
        w.clear();
        return -1;
    }
    bool noting = true;
    while (ordinal < k) {
        r = ndx_next(x);
        if (r == 0) {
            w.complete = noting;
            return 0;
        }
        ++ordinal;
        if (noting && !w.note(x, ordinal)) {  // an odd page: walk on without noting
            w.clear();
            noting = false;
        }
    }
    return r;
}

int32_t ordinal_of_path(IndexFile* x, int32_t r) {
    Walked& w = walked_for(x);
    const IndexPage* leaf = x->current;
    if (leaf == nullptr) return 0;
    auto found = w.leaf_by_page.find(leaf->page_no);
    if (found == w.leaf_by_page.end()) return 0;
    const Leaf& known = w.leaves[found->second];
    PageView v{x, leaf};
    if (!v.fits() || leaf->pos < 0 || leaf->pos >= known.count || v.record(leaf->pos) != r) return 0;
    // The path above must be the one noted for this leaf.
    const IndexPage* b = leaf;
    for (int d = known.depth - 1; d >= 0; --d, b = b->parent)
        if (b == nullptr || b->page_no != w.pages[known.path_at + size_t(d)]) return 0;
    if (b != nullptr) return 0;
    return known.first + leaf->pos;
}

int32_t ordinal_find(IndexFile* x, int32_t r, int32_t limit) {
    Walked& w = walked_for(x);
    w.clear();
    bool noting = true;
    int32_t f = ndx_first(x);
    for (int32_t ordinal = 1; f != 0; ++ordinal) {
        if (noting && !w.note(x, ordinal)) {
            w.clear();
            noting = false;
        }
        if (f == r) return ordinal;
        if (ordinal > limit) {
            x->current = nullptr;
            w.clear();
            return 0;
        }
        f = ndx_next(x);
    }
    w.complete = noting;
    return 0;
}

void ordinal_forget(const IndexFile* x) {
    for (Walked& w : all_walked)
        if (w.index == x) w.clear();
}
