// Reaching the entry of one record in an index without stepping over every
// equal key.
//
// The reference is search-and-step: ndx_find for the key, then ndx_next until
// the record turns up. Three shortcuts are tried first; each one ends in the
// very state search-and-step would leave (the level buffers hold the pages of
// the path from the root, each level's pos names the child taken, the leaf's
// pos and `key` name the record's entry) and each is checked against the
// pages before it is trusted:
//   1. the path is already on the entry (after a step or a seek);
//   2. the record is the last of its equal keys (a key just inserted): one
//      descent to the end of the equal run;
//   3. the leaf page where the record was last seen, with the parent pages
//      seen above it: every link from the root down is checked, and a record
//      that a split moved is looked for in the next few leaves.
// Everything else falls back to search-and-step, which also notes where it
// saw each record on its way. A record has one entry per index, so a checked
// path to an entry with the record's number and key is the one the walk
// would have reached.
//
// Uses the index layer's level buffers through ndx_fetch, ndx_next, ndx_prev
// and ndx_compare; reads no file itself.
#include "engine/locate.h"

#include "engine/table.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int LOCATE_DEPTH_MAX = 32;              // deeper than any tree of 2^31 keys
constexpr uint32_t LOCATE_HINT_LIMIT = 1u << 24;  // records and pages remembered

enum class Outcome { FOUND, UNKNOWN, FAILED };

uint32_t get_u32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// One level buffer read as an index page.
struct PageView {
    IndexFile* index;
    IndexPage* buffer;

    int count() const { return buffer->bytes[0] | (buffer->bytes[1] << 8); }
    const uint8_t* entry(int i) const { return buffer->bytes + 4 + i * ndx_entry_size(index); }
    uint32_t child(int i) const { return get_u32(entry(i)); }  // i == count(): last child
    int32_t record(int i) const { return int32_t(get_u32(entry(i) + 4)); }
    const uint8_t* key(int i) const { return entry(i) + 8; }
    // A page whose entries do not fit its image is left to the index layer.
    bool fits() const {
        int size = ndx_entry_size(index);
        int n = count();
        return size >= 12 && n <= ndx_max_entries(index) && 4 + n * size + 4 <= NDX_PAGE_SIZE;
    }
    // Points the index's `key` at entry i and compares the search key with it.
    int compare(int i, const uint8_t* search) const {
        index->key = key(i);
        return ndx_compare(index, search, ndx_key_length(index));
    }
};

// Where records and pages were last seen in one index.
struct Hints {
    const IndexFile* index = nullptr;
    std::vector<uint32_t> leaf_of;    // by record number, 0 = not seen
    std::vector<uint32_t> parent_of;  // by page number, 0 = not seen
    uint32_t last_leaf = 0;           // leaf whose parents were noted last

    static uint32_t get(const std::vector<uint32_t>& map, uint32_t at) {
        return at < map.size() ? map[at] : 0;
    }
    static void put(std::vector<uint32_t>& map, uint32_t at, uint32_t value) {
        if (at >= LOCATE_HINT_LIMIT) return;
        if (at >= map.size()) map.resize(std::max<size_t>(at + 1, map.size() * 2), 0);
        map[at] = value;
    }
    // Notes the path the index stands on, at record r's entry.
    void note_path(const IndexFile* x, int32_t r) {
        const IndexPage* leaf = x->current;
        if (leaf == nullptr || r <= 0) return;
        put(leaf_of, uint32_t(r), leaf->page_no);
        if (leaf->page_no == last_leaf) return;
        last_leaf = leaf->page_no;
        int depth = 0;
        for (const IndexPage* b = leaf; b->parent != nullptr && depth < LOCATE_DEPTH_MAX;
             b = b->parent, ++depth)
            put(parent_of, b->page_no, b->parent->page_no);
    }
};

std::vector<Hints> all_hints;

bool attached_somewhere(const IndexFile* index) {
    for (Table* t = tbl_list_head(); t != nullptr; t = t->next)
        for (int k = 1; k <= t->index_count; ++k)
            if (t->index[k] == index) return true;
    return false;
}

Hints& hints_for(const IndexFile* index) {
    for (Hints& h : all_hints)
        if (h.index == index) return h;
    std::erase_if(all_hints, [](const Hints& h) { return !attached_somewhere(h.index); });
    all_hints.push_back(Hints{index, {}, {}});
    return all_hints.back();
}

// Shortcut 1: the path is on r's entry, and every level above names its child.
bool path_on_record(IndexFile* index, const uint8_t* key, int32_t r) {
    IndexPage* leaf = index->current;
    if (leaf == nullptr) return false;
    PageView v{index, leaf};
    if (!v.fits() || leaf->pos < 0 || leaf->pos >= v.count()) return false;
    if (v.record(leaf->pos) != r || v.child(leaf->pos) != 0) return false;
    const uint8_t* before = index->key;
    if (v.compare(leaf->pos, key) != 0) {
        index->key = before;
        return false;
    }
    const IndexPage* b = leaf;
    for (int depth = 0; b->parent != nullptr; b = b->parent, ++depth) {
        PageView up{index, b->parent};
        if (depth == LOCATE_DEPTH_MAX || !up.fits() || b->parent->pos < 0 || b->parent->pos > up.count() ||
            up.child(b->parent->pos) != b->page_no) {
            index->key = before;
            return false;
        }
    }
    if (b->page_no != ndx_root(index)) {
        index->key = before;
        return false;
    }
    return true;
}

// Shortcut 2: descends to the last entry whose key equals `key`; returns its
// record number through `found` (0 when the run is empty).
Outcome descend_to_last_equal(IndexFile* index, const uint8_t* key, int32_t* found) {
    *found = 0;
    index->current = nullptr;
    uint32_t page = ndx_root(index);
    for (int depth = 0; depth < LOCATE_DEPTH_MAX; ++depth) {
        IndexPage* buffer = ndx_fetch(index, page);
        if (buffer == nullptr) return Outcome::FAILED;
        PageView v{index, buffer};
        if (!v.fits()) return Outcome::UNKNOWN;
        int lo = 0, hi = v.count();
        while (lo < hi) {  // first entry greater than the key
            int mid = (lo + hi) / 2;
            if (v.compare(mid, key) < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
        buffer->pos = int16_t(lo);
        if (v.child(lo) != 0) {
            page = v.child(lo);
            continue;
        }
        int32_t r;
        if (lo > 0) {
            buffer->pos = int16_t(lo - 1);
            r = v.record(lo - 1);
            if (r == 0 || v.compare(lo - 1, key) != 0) return Outcome::UNKNOWN;
        } else {  // the run, if any, ends on the page before
            buffer->pos = 0;
            r = ndx_prev(index);
            if (r == 0 || ndx_compare(index, key, ndx_key_length(index)) != 0) return Outcome::UNKNOWN;
        }
        *found = r;
        return Outcome::FOUND;
    }
    return Outcome::UNKNOWN;
}

// Shortcut 3: from the leaf where r was last seen.
Outcome from_hint(IndexFile* index, Hints& hints, const uint8_t* key, int32_t r) {
    std::array<uint32_t, LOCATE_DEPTH_MAX> chain{};
    int length = 0;
    uint32_t root = ndx_root(index);
    for (uint32_t p = Hints::get(hints.leaf_of, uint32_t(r));; p = Hints::get(hints.parent_of, p)) {
        if (p == 0 || length == LOCATE_DEPTH_MAX) return Outcome::UNKNOWN;
        chain[length++] = p;
        if (p == root) break;
    }
    index->current = nullptr;
    for (int level = length - 1; level > 0; --level) {
        IndexPage* buffer = ndx_fetch(index, chain[level]);
        if (buffer == nullptr) return Outcome::FAILED;
        PageView v{index, buffer};
        if (!v.fits()) return Outcome::UNKNOWN;
        int pos = 0;
        while (pos <= v.count() && v.child(pos) != chain[level - 1]) ++pos;
        if (pos > v.count()) return Outcome::UNKNOWN;
        buffer->pos = int16_t(pos);
    }
    IndexPage* leaf = ndx_fetch(index, chain[0]);
    if (leaf == nullptr) return Outcome::FAILED;
    PageView v{index, leaf};
    if (!v.fits() || v.count() == 0 || v.child(0) != 0) return Outcome::UNKNOWN;
    for (int k = 0; k < v.count(); ++k) {
        if (v.record(k) != r) continue;
        leaf->pos = int16_t(k);
        return v.compare(k, key) == 0 ? Outcome::FOUND : Outcome::UNKNOWN;
    }
    // Splits move entries to the pages on the right: look a few leaves on.
    leaf->pos = int16_t(v.count() - 1);
    index->key = v.key(v.count() - 1);
    for (int steps = 3 * ndx_max_entries(index); steps > 0; --steps) {
        int32_t f = ndx_next(index);
        if (f == 0) return Outcome::UNKNOWN;
        hints.note_path(index, f);
        if (f == r)
            return ndx_compare(index, key, ndx_key_length(index)) == 0 ? Outcome::FOUND : Outcome::UNKNOWN;
    }
    return Outcome::UNKNOWN;
}

int32_t search_and_step(IndexFile* index, Hints& hints, const uint8_t* key, int32_t r, int32_t limit) {
    int32_t f = ndx_find(index, key, ndx_key_length(index));
    for (int64_t steps = 0; f != 0; ++steps) {
        hints.note_path(index, f);
        if (f == r) break;
        if (steps > limit) {
            index->current = nullptr;
            return 0;
        }
        f = ndx_next(index);
    }
    return f;
}

}  // namespace

bool locate_shortcuts = true;

int32_t locate_record(IndexFile* index, const uint8_t* key, int32_t r, int32_t limit) {
    if (r <= 0 || !locate_shortcuts) {
        Hints& hints = hints_for(index);
        hints.last_leaf = 0;
        return search_and_step(index, hints, key, r, limit);
    }
    if (path_on_record(index, key, r)) return r;
    Hints& hints = hints_for(index);
    hints.last_leaf = 0;
    int32_t last = 0;
    Outcome outcome = descend_to_last_equal(index, key, &last);
    if (outcome == Outcome::FAILED) return 0;
    if (outcome == Outcome::FOUND && last == r) {
        hints.note_path(index, r);
        return r;
    }
    outcome = from_hint(index, hints, key, r);
    if (outcome == Outcome::FAILED) return 0;
    if (outcome == Outcome::FOUND) {
        hints.note_path(index, r);
        return r;
    }
    return search_and_step(index, hints, key, r, limit);
}

void locate_forget(const IndexFile* index) {
    std::erase_if(all_hints, [index](const Hints& h) { return h.index == index; });
}
