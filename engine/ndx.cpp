// Index files (.NDX): a 512-byte header page and 512-byte B+-tree pages.
//
// An open index keeps its header page in memory and one page buffer per tree
// level; the chain of level buffers is the path from the root to the current
// leaf entry. Searches descend from the root, stepping moves the path, and
// insertion and deletion change the pages on the path. A changed page is
// held in the page cache until the next flush or close, which writes the
// held pages in ascending order, runs of consecutive pages in one write,
// and then the header page (root, next free page). The file is complete only
// after a flush in any case, since the header is written only there; so
// after a crash it is its state at the last flush, consistent with its
// header. A failed write at the flush keeps the pages held, and the next
// flush writes them again. A flush syncs a file only when something was
// written to it since its last sync, and the flush or close of several
// indexes (ndx_flush_all, ndx_close_all: a table's) issues their syncs
// together. A table whose change mark is on the disk flushes its indexes
// without syncs (ndx_flush_all_unsynced): they are synced at its close,
// before the mark is cleared. A failed sync (done
// again by the next flush), and a reopen after the flush that fails, are
// write errors (12); a close after such a reopen opens the file once more to
// write what is held, so nothing held is lost unreported.
//
// Index files are outside input: the header is checked on opening (key
// length, entry size and page capacity must fit a page buffer), and every
// page read is checked (number within the file, entry count within the
// page's maximum, no page twice on one path), so a damaged file is reported
// as a read error and never makes the engine touch memory outside a buffer
// or loop without end.
//
// Pages read are also kept as clean images (ndx_cache), so a page that left
// the level buffers is not read from the file again; a page not held comes
// with the block of pages around it, so a walk over the leaves reads each
// block once. The checks above apply to a page from the cache just as to
// one from the file. A level buffer reads a held page in place, without a
// copy, and a change to it is made there and made canonical there when
// written; a page about to split, a new one and one being built have bytes
// of the buffer's own. The appends of a table descend its indexes side by
// side (ndx_insert_each), so that the waits for their pages overlap.
//
// Uses: ndx.h, convert.h, ndx_cache.h and side_by_side.h; the host's threads
// (the pages of several indexes are written side by side when there are
// many), every file operation and allocation go through engine_io.
#include "engine/convert.h"
#include "engine/side_by_side.h"
#include "engine/ndx.h"
#include "engine/ndx_cache.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int NDX_HDR_ROOT = 0;
constexpr int NDX_HDR_NEXT_FREE = 4;
constexpr int NDX_HDR_KEY_LENGTH = 12;
constexpr int NDX_HDR_MAX_ENTRIES = 14;
constexpr int NDX_HDR_KEY_TYPE = 16;
constexpr int NDX_HDR_ENTRY_SIZE = 18;
constexpr int NDX_HDR_UNIQUE = 23;
constexpr int NDX_HDR_EXPRESSION = 24;
constexpr int NDX_EXPR_SLOT = NDX_EXPR_MAX + 1;
constexpr int NDX_ENTRY_ROOM = NDX_PAGE_SIZE - 4;  // entries and last child share 508 bytes

// No sound tree is this deep: each extra level needs the root to have been
// split once more, which takes exponentially many keys.
constexpr int NDX_DEPTH_MAX = 40;
// Page descents one step may take before the tree is judged damaged; a sound
// tree needs at most two per level.
constexpr int NDX_STEP_BUDGET = 4 * NDX_DEPTH_MAX;
// Pages read at once when a page is not held in the cache (a power of two).
constexpr uint32_t NDX_READ_AHEAD = 32;
// Consecutive held pages written at once by a flush.
constexpr uint32_t NDX_WRITE_RUN = 32;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr uint16_t entry_size_for(uint16_t key_length) { return uint16_t(((key_length - 1) & ~3) + 12); }

// Page layout helpers; G is the entry size from the header.
int entry_count(const IndexPage* b) { return get16(b->bytes); }
void set_entry_count(IndexPage* b, int n) {
    put16(b->bytes, uint16_t(n));
    put16(b->bytes + 2, 0);
}
uint8_t* entry_at(IndexPage* b, int i, int g) { return b->bytes + 4 + i * g; }
uint32_t child_at(IndexPage* b, int i, int g) { return get32(entry_at(b, i, g)); }
int32_t record_at(IndexPage* b, int i, int g) { return int32_t(get32(entry_at(b, i, g) + 4)); }
uint8_t* key_at(IndexPage* b, int i, int g) { return entry_at(b, i, g) + 8; }

int geometry_g(const IndexFile* index) { return ndx_entry_size(index); }

// The header is sound when a page of M entries, plus the one extra entry of
// a split, fits a level buffer.
bool header_fits(const uint8_t* h) {
    uint16_t kl = get16(h + NDX_HDR_KEY_LENGTH);
    uint16_t g = get16(h + NDX_HDR_ENTRY_SIZE);
    uint16_t m = get16(h + NDX_HDR_MAX_ENTRIES);
    uint16_t type = get16(h + NDX_HDR_KEY_TYPE);
    if (kl == 0 || kl > NDX_KEY_MAX || g != entry_size_for(kl)) return false;
    if (m == 0 || m > NDX_ENTRY_ROOM / g) return false;
    if (8 + (m + 1) * g > NDX_PAGE_SIZE + NDX_PAGE_SLACK) return false;
    if (type == NDX_KEY_NUMERIC && kl != 8) return false;
    if (type == NDX_KEY_INTEGER && kl != 4) return false;
    uint32_t root = get32(h + NDX_HDR_ROOT);
    uint32_t next_free = get32(h + NDX_HDR_NEXT_FREE);
    return root >= 1 && root < next_free;
}

IndexFile* new_handle(const char* path) {
    if (std::strlen(path) > size_t(DBF_PATH_MAX)) {
        db_error(DBE_OPEN);
        return nullptr;
    }
    void* mem = engine_io.alloc(sizeof(IndexFile));
    if (!mem) {
        db_error(DBE_NOMEM);
        return nullptr;
    }
    auto* index = new (mem) IndexFile{};
    std::snprintf(index->name, sizeof index->name, "%s", path);
    index->fd = -1;
    return index;
}

void free_handle(IndexFile* index) {
    IndexPage* b = index->levels;
    while (b) {
        IndexPage* next = b->child;
        b->~IndexPage();
        engine_io.release(b);
        b = next;
    }
    index->levels = index->deepest = index->current = nullptr;
    ndx_cache_clear(index);
    std::free(index->key_plan);
    index->~IndexFile();
    engine_io.release(index);
}

bool write_header(IndexFile* index) {
    index->unsynced = true;
    if (engine_io.seek(index->fd, 0) != 0 ||
        engine_io.write(index->fd, index->header.data(), NDX_PAGE_SIZE) != NDX_PAGE_SIZE) {
        db_error(DBE_WRITE);
        return false;
    }
    index->dirty = false;
    return true;
}

bool write_pages(IndexFile* index, uint32_t first, const uint8_t* images, uint32_t count) {
    index->unsynced = true;
    long offset = long(first) * NDX_PAGE_SIZE;
    long bytes = long(count) * NDX_PAGE_SIZE;
    if (engine_io.seek(index->fd, offset) != offset ||
        engine_io.write(index->fd, images, size_t(bytes)) != bytes) {
        db_error(DBE_WRITE);
        return false;
    }
    return true;
}

// Gathers held pages, given in ascending order, into runs of consecutive
// pages and writes each run at once; a page becomes clean once written.
struct PendingWriter {
    IndexFile* index = nullptr;
    uint32_t first = 0, count = 0;
    std::array<uint8_t, NDX_WRITE_RUN * NDX_PAGE_SIZE> run;

    bool add(uint32_t page, const uint8_t* image) {
        if (count > 0 && (page != first + count || count == NDX_WRITE_RUN) && !finish()) return false;
        if (count == 0) first = page;
        std::memcpy(run.data() + size_t(count++) * NDX_PAGE_SIZE, image, NDX_PAGE_SIZE);
        return true;
    }
    bool finish() {
        uint32_t n = count;
        count = 0;
        if (n == 0) return true;
        if (!write_pages(index, first, run.data(), n)) return false;
        for (uint32_t i = 0; i < n; ++i) ndx_cache_written(index, first + i);
        return true;
    }
};

// Writes every held page; false (12 reported) when a write fails, the pages
// not written staying held.
bool write_pending(IndexFile* index) {
    if (ndx_cache_pending_count(index) == 0) return true;
    PendingWriter writer;
    writer.index = index;
    auto add = [](uint32_t page, const uint8_t* image, void* context) {
        return static_cast<PendingWriter*>(context)->add(page, image);
    };
    return ndx_cache_each_pending(index, add, &writer) && writer.finish();
}

bool holds_changes(const IndexFile* index) { return index->dirty || ndx_cache_pending_count(index) > 0; }

// The file's handle, opened again first when an earlier reopen failed and
// there is something to write; false when it cannot be had while the index
// holds changes (a write error, never a silent loss).
bool reach(IndexFile* index) {
    if (index->fd < 0 && holds_changes(index)) index->fd = engine_io.open(index->name, 0);
    if (index->fd >= 0) return true;
    if (holds_changes(index)) db_error(DBE_WRITE);
    return false;
}

// Writes what the index holds: its pages, then the header, which names the
// root, so it waits until the pages are in.
void write_held(IndexFile* index) {
    if (reach(index) && write_pending(index) && index->dirty) write_header(index);
}

// One index's held pages written on a thread of its own, its reports held.
struct HeldWrite {
    IndexFile* index;
    DbHeldErrors errors;
};

void write_held_apart(void* arg) {
    auto* job = static_cast<HeldWrite*>(arg);
    DbHeldErrors* outer = db_hold_errors(&job->errors);
    write_held(job->index);
    db_hold_errors(outer);
}

// Pages held by several indexes at a close or a flush go to their files
// side by side, each index on a thread of its own, when there are this many
// in all and the files are reached through the host's own functions (a
// stand-in a test put in place is not made for threads); the reports are
// made afterwards in index order, as writes one after another make them.
constexpr uint32_t NDX_WRITE_APART_MIN = 256;

bool write_side_by_side(IndexFile* const* indexes, int count) {
    static const EngineIo host = engine_io_posix();
    if (count < 2 || engine_io.write != host.write || engine_io.seek != host.seek || engine_io.open != host.open)
        return false;
    uint32_t pages = 0;
    for (int k = 0; k < count; ++k) pages += ndx_cache_pending_count(indexes[k]);
    if (pages < NDX_WRITE_APART_MIN) return false;
    std::array<HeldWrite, TBL_MAX_INDEXES> jobs{};
    std::array<SideJob, TBL_MAX_INDEXES> side{};
    for (int k = 0; k < count; ++k) {
        jobs[size_t(k)].index = indexes[k];
        side[size_t(k)] = SideJob{write_held_apart, &jobs[size_t(k)]};
    }
    side_by_side_run(side.data(), count);
    for (int k = 0; k < count; ++k) db_report_held(jobs[size_t(k)].errors);
    return true;
}

// Writes what each of count indexes holds, then makes every file written
// since its last sync durable, the syncs issued together.
void write_and_sync(IndexFile* const* indexes, int count) {
    std::array<IndexFile*, TBL_MAX_INDEXES> written{};
    std::array<int, TBL_MAX_INDEXES> fds{}, results{};
    int n = 0;
    count = std::min(count, TBL_MAX_INDEXES);
    const bool apart = write_side_by_side(indexes, count);
    for (int k = 0; k < count; ++k) {
        IndexFile* index = indexes[k];
        if (!apart) write_held(index);
        if (index->fd < 0 || !index->unsynced) continue;  // nothing new to make durable
        written[size_t(n)] = index;
        fds[size_t(n++)] = index->fd;
    }
    if (n > 0) engine_io.sync_all(fds.data(), results.data(), n);
    for (int i = 0; i < n; ++i) {
        if (results[size_t(i)] != 0)
            db_error(DBE_WRITE);
        else
            written[size_t(i)]->unsynced = false;
    }
}

// Each of count indexes: its file closed and opened again, as after a flush.
void reopen_all(IndexFile* const* indexes, int count) {
    for (int k = 0; k < count; ++k) {
        IndexFile* index = indexes[k];
        if (index->fd >= 0) engine_io.close(index->fd);
        index->fd = engine_io.open(index->name, 0);
        if (index->fd < 0) {
            index->fd = -1;
            db_error(DBE_WRITE);  // later reads and writes would fail without it
        }
    }
}

bool on_path_above(const IndexPage* b, uint32_t page) {
    for (const IndexPage* up = b->parent; up; up = up->parent)
        if (up->page_no == page) return true;
    return false;
}

int depth_of(const IndexPage* b) {
    int depth = 1;
    for (const IndexPage* up = b->parent; up; up = up->parent) ++depth;
    return depth;
}

// Buffer of the level below `current`, allocated and linked when missing.
IndexPage* level_below_current(IndexFile* index) {
    IndexPage* b = index->current ? index->current->child : index->levels;
    if (b) return b;
    if (index->deepest && depth_of(index->deepest) >= NDX_DEPTH_MAX) {
        db_error(DBE_READ);
        return nullptr;
    }
    void* mem = engine_io.alloc(sizeof(IndexPage));
    if (!mem) {
        db_error(DBE_NOMEM);
        return nullptr;
    }
    b = new (mem) IndexPage{};
    b->bytes = b->own.data();
    b->parent = index->deepest;
    if (index->deepest)
        index->deepest->child = b;
    else
        index->levels = b;
    index->deepest = b;
    return b;
}

// Reads the page in place where the cache holds it, else into the
// buffer's own bytes (and from then on in place, once the cache holds it).
bool read_page(IndexFile* index, IndexPage* b, uint32_t page) {
    b->page_no = 0;
    if (page >= ndx_next_free(index) || on_path_above(b, page)) {
        db_error(DBE_READ);
        return false;
    }
    if (uint8_t* held = ndx_cache_image(index, page)) {
        ndx_cache_prefetch(index, page);  // all of it at once, not line after line as the search goes
        b->bytes = held;
    } else {
        b->bytes = b->own.data();
        if (!ndx_page_image(index, page, b->bytes)) {
            db_error(DBE_READ);
            return false;
        }
        if (uint8_t* held_now = ndx_cache_image(index, page)) b->bytes = held_now;
    }
    if (entry_count(b) > ndx_max_entries(index)) {
        db_error(DBE_READ);
        return false;
    }
    b->page_no = page;
    return true;
}

// The first 8 bytes as one number whose order is theirs.
uint64_t leading_bytes(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

// memcmp's sign for character keys of n bytes, a's leading bytes given;
// most keys differ in their first 8 bytes, which one comparison settles.
int compare_chars(const uint8_t* a, uint64_t a_leading, const uint8_t* b, size_t n) {
    if (n < 8) return n > 0 ? std::memcmp(a, b, n) : 0;
    const uint64_t b_leading = leading_bytes(b);
    if (a_leading != b_leading) return a_leading < b_leading ? -1 : 1;
    return std::memcmp(a + 8, b + 8, n - 8);
}

// Position of the first entry whose key is not less than the search key
// (upper: greater than it), by binary search.
int search_page(IndexFile* index, IndexPage* b, const void* search, int length, bool upper) {
    int g = geometry_g(index);
    int lo = 0, hi = entry_count(b);
    if (ndx_key_type(index) == NDX_KEY_CHAR && hi > 0) {  // ndx_compare's comparison, its set-up done once
        const size_t n = size_t(std::clamp<int>(length, 0, ndx_key_length(index)));
        const uint8_t* key = static_cast<const uint8_t*>(search);
        const uint64_t leading = n >= 8 ? leading_bytes(key) : 0;
        // Whether entry i comes before the place sought; those entries come
        // first. The range holding the place is halved without a branch on
        // the comparison, which random keys would mispredict half the time.
        auto before = [&](int i) {
            int c = compare_chars(key, leading, key_at(b, i, g), n);
            return upper ? c >= 0 : c > 0;
        };
        for (int len = hi; len > 1;) {
            const int half = len / 2;
            lo += before(lo + half) ? half : 0;
            len -= half;
        }
        lo += before(lo) ? 1 : 0;
        hi = lo;
    }
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        index->key = key_at(b, mid, g);
        int c = ndx_compare(index, search, length);
        if (upper ? c < 0 : c <= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    b->pos = int16_t(lo);
    index->key = key_at(b, lo, g);
    return lo;
}

enum class Descent { exact, near, after_equals };

struct DescentStep {
    int32_t found;  // the record number found, or 0
    bool going;     // a child page to go on to is in *page
};

// One level of a descent by key: `page` fetched into the level below the
// current one and searched, and *page set to the child to go on to.
DescentStep descend_step(IndexFile* index, uint32_t* page, const void* search, int length, Descent mode) {
    int g = geometry_g(index);
    IndexPage* b = ndx_fetch(index, *page);
    if (!b) return {0, false};
    int n = entry_count(b);
    int lo = search_page(index, b, search, length, mode == Descent::after_equals);
    if (lo < n && record_at(b, lo, g) != 0 && mode != Descent::after_equals) {
        if (mode == Descent::near || ndx_compare(index, search, length) == 0) return {record_at(b, lo, g), false};
    }
    *page = child_at(b, lo, g);
    return {0, *page != 0};
}

// Descends from the root by key. Returns the record number found, or 0 with
// the path at the leaf position where the key would go.
int32_t descend(IndexFile* index, const void* search, int length, Descent mode) {
    index->current = nullptr;
    uint32_t page = ndx_root(index);
    for (;;) {
        DescentStep step = descend_step(index, &page, search, length, mode);
        if (!step.going) return step.found;
    }
}

// Each index's descent as ndx_find_after's, level by level in turn: the
// page one goes on to is brought towards the processor while the others
// search theirs, so that the waits for pages of different indexes overlap.
void descend_side_by_side(IndexFile* const* indexes, const uint8_t* const* keys, int count) {
    std::array<uint32_t, TBL_MAX_INDEXES> pages{};
    for (int k = 0; k < count; ++k) {
        indexes[k]->current = nullptr;
        pages[size_t(k)] = ndx_root(indexes[k]);
    }
    for (bool going = true; going;) {
        going = false;
        for (int k = 0; k < count; ++k) {
            IndexFile* index = indexes[k];
            uint32_t& page = pages[size_t(k)];
            if (page == 0) continue;
            if (!descend_step(index, &page, keys[k], ndx_key_length(index), Descent::after_equals).going) {
                page = 0;
                continue;
            }
            const IndexPage* below = index->current->child;
            if (below == nullptr || below->page_no != page) ndx_cache_prefetch(index, page);
            going = true;
        }
    }
}

// Fetches the child page of a step and fails the walk when the tree is damaged.
IndexPage* step_into(IndexFile* index, IndexPage* b, uint32_t child, int& budget) {
    index->current = b;
    IndexPage* c = nullptr;
    if (--budget < 0)
        db_error(DBE_READ);
    else
        c = ndx_fetch(index, child);
    if (!c) index->current = nullptr;
    return c;
}

// Entry i of an overfull page (n = M + 1) is still inside the buffer.
void insert_entry(IndexFile* index, IndexPage* b, int pos, int32_t record, const uint8_t* key,
                  uint32_t child) {
    int g = geometry_g(index), kl = ndx_key_length(index);
    int n = entry_count(b);
    uint8_t* base = entry_at(b, pos, g) + 4;
    std::memmove(base + g, base, size_t(n - pos) * g);
    put32(base, uint32_t(record));
    std::memcpy(base + 4, key, kl);
    put32(entry_at(b, pos + 1, g), child);
    set_entry_count(b, n + 1);
}

uint32_t take_free_page(IndexFile* index) {
    uint32_t page = ndx_next_free(index);
    put32(index->header.data() + NDX_HDR_NEXT_FREE, page + 1);
    index->dirty = true;
    return page;
}

// Splits the overfull page in b: the left part stays under its number, the
// right part goes to a new page, held in b afterwards. Returns the right
// page's number and leaves the separator in sep.
uint32_t split_page(IndexFile* index, IndexPage* b, bool interior, uint8_t* sep) {
    int g = geometry_g(index), kl = ndx_key_length(index);
    int n = entry_count(b);
    int l = (n + 1) / 2;
    std::memcpy(sep, key_at(b, l - 1, g), kl);
    // In an interior page entry l - 1's child becomes the last child.
    set_entry_count(b, interior ? l - 1 : l);
    ndx_write_page(index, b);
    b->page_no = take_free_page(index);
    std::memmove(entry_at(b, 0, g), entry_at(b, l, g), size_t(n - l) * g + 4);
    set_entry_count(b, n - l);
    ndx_write_page(index, b);
    return b->page_no;
}

}  // namespace

// ---------------------------------------------------------------------------
// Header fields

uint32_t ndx_root(const IndexFile* index) { return get32(index->header.data() + NDX_HDR_ROOT); }
uint32_t ndx_next_free(const IndexFile* index) { return get32(index->header.data() + NDX_HDR_NEXT_FREE); }
uint16_t ndx_key_length(const IndexFile* index) { return get16(index->header.data() + NDX_HDR_KEY_LENGTH); }
uint16_t ndx_max_entries(const IndexFile* index) { return get16(index->header.data() + NDX_HDR_MAX_ENTRIES); }
uint16_t ndx_key_type(const IndexFile* index) { return get16(index->header.data() + NDX_HDR_KEY_TYPE); }
uint16_t ndx_entry_size(const IndexFile* index) { return get16(index->header.data() + NDX_HDR_ENTRY_SIZE); }
int ndx_unique(const IndexFile* index) { return index->header[NDX_HDR_UNIQUE] != 0; }
const char* ndx_expression(const IndexFile* index) {
    return reinterpret_cast<const char*>(index->header.data() + NDX_HDR_EXPRESSION);
}

// ---------------------------------------------------------------------------
// Opening, creating, closing

IndexFile* ndx_open(const char* path) {
    IndexFile* index = new_handle(path);
    if (!index) return nullptr;
    index->fd = engine_io.open(path, 0);
    if (index->fd < 0) {
        db_error(DBE_OPEN);
        free_handle(index);
        return nullptr;
    }
    if (engine_io.read(index->fd, index->header.data(), NDX_PAGE_SIZE) != NDX_PAGE_SIZE ||
        !header_fits(index->header.data())) {
        db_error(DBE_READ);
        engine_io.close(index->fd);
        free_handle(index);
        return nullptr;
    }
    // The expression is read as a C string: keep it inside its slot.
    index->header[NDX_HDR_EXPRESSION + NDX_EXPR_SLOT - 1] = 0;
    return index;
}

IndexFile* ndx_create(const char* path, const char* expression, int unique) {
    IndexFile* index = new_handle(path);
    if (!index) return nullptr;
    index->fd = engine_io.open(path, 1);
    if (index->fd < 0) {
        db_error(DBE_OPEN);
        free_handle(index);
        return nullptr;
    }
    std::snprintf(reinterpret_cast<char*>(index->header.data() + NDX_HDR_EXPRESSION), NDX_EXPR_SLOT, "%s ",
                  expression);
    index->header[NDX_HDR_UNIQUE] = unique ? 1 : 0;
    return index;
}

void ndx_set_key(IndexFile* index, uint16_t type, uint16_t length) {
    if (length == 0 || length > NDX_KEY_MAX) {
        db_error(DBE_KEYEXPR);
        return;
    }
    uint16_t g = entry_size_for(length);
    uint8_t* h = index->header.data();
    put16(h + NDX_HDR_KEY_LENGTH, length);
    put16(h + NDX_HDR_KEY_TYPE, type);
    put16(h + NDX_HDR_ENTRY_SIZE, g);
    put16(h + NDX_HDR_MAX_ENTRIES, uint16_t(NDX_ENTRY_ROOM / g));
    index->dirty = true;
    std::free(index->key_plan);  // made again for the new key
    index->key_plan = nullptr;
    // Counts read pages by the old geometry; held pages of the old tree go
    // to the file first, which stays whole if the build stops before loading.
    write_pending(index);
    ndx_cache_clear(index);
}

void ndx_close(IndexFile* index) {
    if (index != nullptr) ndx_close_all(&index, 1);
}

void ndx_close_all(IndexFile* const* indexes, int count) {
    for (int k = 0; k < count; k += TBL_MAX_INDEXES)
        write_and_sync(indexes + k, std::min(count - k, TBL_MAX_INDEXES));
    for (int k = 0; k < count; ++k) {
        if (indexes[k]->fd >= 0) engine_io.close(indexes[k]->fd);
        free_handle(indexes[k]);
    }
}

void ndx_flush(IndexFile* index) { ndx_flush_all(&index, 1); }

void ndx_flush_all(IndexFile* const* indexes, int count) {
    for (int k = 0; k < count; k += TBL_MAX_INDEXES)
        write_and_sync(indexes + k, std::min(count - k, TBL_MAX_INDEXES));
    reopen_all(indexes, count);
}

void ndx_flush_all_unsynced(IndexFile* const* indexes, int count) {
    if (count > TBL_MAX_INDEXES || !write_side_by_side(indexes, count))
        for (int k = 0; k < count; ++k) write_held(indexes[k]);
    reopen_all(indexes, count);
}

// ---------------------------------------------------------------------------
// Level buffers and pages

IndexPage* ndx_fetch(IndexFile* index, uint32_t page) {
    IndexPage* b = level_below_current(index);
    if (!b) {
        index->current = nullptr;
        return nullptr;
    }
    if (page != 0 && (page != b->page_no || on_path_above(b, page)) && !read_page(index, b, page)) {
        index->current = nullptr;
        return nullptr;
    }
    index->current = b;
    return b;
}

IndexPage* ndx_new_page(IndexFile* index, uint32_t page) {
    IndexPage* b = ndx_fetch(index, 0);
    if (b) {
        b->bytes = b->own.data();  // not the image of the page it read before
        b->page_no = page;
    }
    return b;
}

void ndx_page_canonical(const IndexFile* index, const IndexPage* buffer, uint8_t* image) {
    int g = geometry_g(index), kl = ndx_key_length(index);
    int n = get16(buffer->bytes);
    size_t used = size_t(4 + n * g + 4);
    if (used > NDX_PAGE_SIZE) used = NDX_PAGE_SIZE;  // only an overfull page, never written
    if (image != buffer->bytes) std::memcpy(image, buffer->bytes, used);  // else in place
    std::memset(image + used, 0, NDX_PAGE_SIZE - used);
    const int padding = g - 8 - kl;  // 0 to 3 bytes after each key
    if (padding <= 0) return;
    // The last 4 bytes of an entry are key bytes, then the padding (the key
    // and the padding take g - 8 >= 4 bytes): one word, masked, per entry.
    const unsigned shift = 8u * unsigned(padding);
    const uint32_t kept = std::endian::native == std::endian::little ? ~0u >> shift : ~0u << shift;
    for (int i = 0; i < n && 4 + (i + 1) * g <= NDX_PAGE_SIZE; ++i) {
        uint8_t* tail = image + 4 + (i + 1) * g - 4;
        uint32_t word;
        std::memcpy(&word, tail, sizeof word);
        word &= kept;
        std::memcpy(tail, &word, sizeof word);
    }
}

void ndx_write_page(IndexFile* index, IndexPage* buffer) {
    // The counts of this page and of the pages above it on the path change.
    for (const IndexPage* b = buffer; b && ndx_cache_counts_kept(index); b = b->parent)
        ndx_cache_set_count(index, b->page_no, NDX_COUNT_UNKNOWN);
    uint32_t page = buffer->page_no;
    uint8_t* held = ndx_cache_pending_room(index, page);
    // A held page never leaves the cache unwritten: one sharing the slot is
    // written first.
    if (uint32_t rival = held == nullptr ? ndx_cache_pending_rival(index, page) : 0; rival != 0) {
        std::array<uint8_t, NDX_PAGE_SIZE> image;
        if (ndx_cache_get(index, rival, image.data()) && write_pages(index, rival, image.data(), 1))
            ndx_cache_written(index, rival);
        held = ndx_cache_pending_room(index, page);
    }
    if (held != nullptr) {
        ndx_page_canonical(index, buffer, held);
    } else {  // no room to hold it: write it now
        std::array<uint8_t, NDX_PAGE_SIZE> image;
        ndx_page_canonical(index, buffer, image.data());
        if (write_pages(index, page, image.data(), 1))
            ndx_cache_put(index, page, image.data());
        else
            ndx_cache_drop(index, page);  // what the file holds there is unknown
    }
    // Another level holding the same page no longer has its bytes.
    for (IndexPage* b = index->levels; b; b = b->child)
        if (b != buffer && b->page_no == buffer->page_no) b->page_no = 0;
}

bool ndx_page_image(IndexFile* index, uint32_t page, uint8_t* out) {
    if (page == 0 || page >= ndx_next_free(index)) return false;
    if (ndx_cache_get(index, page, out)) return true;
    // Walks and counts visit every page of a subtree, and splits scatter a
    // subtree over the file: read the whole block of pages around this one,
    // as far as the file has them, so that each block is read once.
    std::array<uint8_t, NDX_READ_AHEAD * NDX_PAGE_SIZE> block;
    uint32_t first = std::max<uint32_t>(1, page & ~(NDX_READ_AHEAD - 1));
    uint32_t pages = std::min<uint32_t>((page | (NDX_READ_AHEAD - 1)) + 1, ndx_next_free(index)) - first;
    long offset = long(first) * NDX_PAGE_SIZE;
    long got = engine_io.seek(index->fd, offset) == offset
        ? engine_io.read(index->fd, block.data(), pages * NDX_PAGE_SIZE)
        : -1;
    if (got < long(page - first + 1) * NDX_PAGE_SIZE) return false;
    for (uint32_t i = 0; (i + 1) * NDX_PAGE_SIZE <= uint32_t(got); ++i)
        ndx_cache_put(index, first + i, block.data() + i * NDX_PAGE_SIZE);
    std::memcpy(out, block.data() + (page - first) * NDX_PAGE_SIZE, NDX_PAGE_SIZE);
    return true;
}

// ---------------------------------------------------------------------------
// Comparing and searching

int ndx_compare(const IndexFile* index, const void* search, int length) {
    switch (ndx_key_type(index)) {
    case NDX_KEY_CHAR: {
        int n = length < ndx_key_length(index) ? length : ndx_key_length(index);
        int c = n > 0 ? std::memcmp(search, index->key, size_t(n)) : 0;
        return (c > 0) - (c < 0);
    }
    case NDX_KEY_NUMERIC: {
        double a, b;
        std::memcpy(&a, search, 8);
        std::memcpy(&b, index->key, 8);
        return (a > b) - (a < b);
    }
    case NDX_KEY_INTEGER: {
        int32_t a, b;
        std::memcpy(&a, search, 4);
        std::memcpy(&b, index->key, 4);
        return (a > b) - (a < b);
    }
    default: return 0;
    }
}

int32_t ndx_find(IndexFile* index, const void* search, int length) {
    return descend(index, search, length, Descent::exact);
}

int32_t ndx_find_near(IndexFile* index, const void* search, int length) {
    return descend(index, search, length, Descent::near);
}

int32_t ndx_find_after(IndexFile* index, const void* search, int length) {
    descend(index, search, length, Descent::after_equals);
    return index->current ? 1 : 0;
}

int32_t ndx_first(IndexFile* index) {
    index->current = nullptr;
    int g = geometry_g(index);
    uint32_t page = ndx_root(index);
    for (;;) {
        IndexPage* b = ndx_fetch(index, page);
        if (!b) return 0;
        b->pos = 0;
        index->key = key_at(b, 0, g);
        page = child_at(b, 0, g);
        if (page == 0) return entry_count(b) > 0 ? record_at(b, 0, g) : 0;
    }
}

int32_t ndx_last(IndexFile* index) {
    index->current = nullptr;
    int g = geometry_g(index);
    uint32_t page = ndx_root(index);
    for (;;) {
        IndexPage* b = ndx_fetch(index, page);
        if (!b) return 0;
        int n = entry_count(b);
        b->pos = int16_t(n);
        page = child_at(b, n, g);
        if (page == 0) {
            b->pos = int16_t(n - 1);
            if (n == 0) return 0;
            index->key = key_at(b, n - 1, g);
            return record_at(b, n - 1, g);
        }
    }
}

int32_t ndx_record_ahead(const IndexFile* index, int k) {
    IndexPage* b = index->current;
    if (b == nullptr) return 0;
    const int i = b->pos + k;
    if (i < 0 || i >= entry_count(b)) return 0;
    return record_at(b, i, geometry_g(index));
}

int32_t ndx_next(IndexFile* index) {
    IndexPage* b = index->current;
    if (!b) return 0;
    int g = geometry_g(index);
    int budget = NDX_STEP_BUDGET;
    ++b->pos;
    for (;;) {
        int n = entry_count(b);
        uint32_t child = 0;
        if (b->pos < 0) b->pos = 0;
        if (b->pos < n) {
            int32_t record = record_at(b, b->pos, g);
            if (record != 0) {
                index->current = b;
                index->key = key_at(b, b->pos, g);
                return record;
            }
            child = child_at(b, b->pos, g);
            if (child == 0) {
                ++b->pos;
                continue;
            }
        } else if (b->pos == n) {
            child = child_at(b, n, g);
        }
        if (child == 0) {  // past this page: up to the next entry of the parent
            b = b->parent;
            index->current = b;
            if (!b) return 0;
            ++b->pos;
            continue;
        }
        b = step_into(index, b, child, budget);
        if (!b) return 0;
        b->pos = 0;
    }
}

int32_t ndx_prev(IndexFile* index) {
    IndexPage* b = index->current;
    if (!b) return 0;
    int g = geometry_g(index);
    int budget = NDX_STEP_BUDGET;
    --b->pos;
    for (;;) {
        int n = entry_count(b);
        uint32_t child = 0;
        if (b->pos > n) b->pos = int16_t(n);
        if (b->pos == n) {
            child = child_at(b, n, g);
            if (child == 0) {
                --b->pos;
                continue;
            }
        } else if (b->pos >= 0) {
            int32_t record = record_at(b, b->pos, g);
            if (record != 0) {
                index->current = b;
                index->key = key_at(b, b->pos, g);
                return record;
            }
            child = child_at(b, b->pos, g);
            if (child == 0) {
                --b->pos;
                continue;
            }
        } else {  // before this page: up to the previous entry of the parent
            b = b->parent;
            index->current = b;
            if (!b) return 0;
            --b->pos;
            continue;
        }
        b = step_into(index, b, child, budget);
        if (!b) return 0;
        b->pos = int16_t(entry_count(b));
    }
}

int32_t ndx_count_equal(IndexFile* index, const void* search, int length) {
    if (ndx_find(index, search, length) == 0) return 0;
    int32_t count = 1;
    for (;;) {
        if (ndx_next(index) == 0) {
            ndx_last(index);
            if (index->current) ++index->current->pos;
            return count;
        }
        if (ndx_compare(index, search, length) != 0) return count;
        ++count;
    }
}

// ---------------------------------------------------------------------------
// Changing the tree

namespace {

// Adds the entry at the end of the path ndx_find_after set for its key,
// splitting the pages that overflow.
void insert_at_path(IndexFile* index, const void* key, int32_t record) {
    int kl = ndx_key_length(index), g = geometry_g(index);
    IndexPage* leaf = index->current;
    if (!leaf) return;
    uint8_t carried_key[NDX_KEY_MAX];
    std::memcpy(carried_key, key, kl);
    int32_t carried_record = record;
    uint32_t carried_child = 0;
    IndexPage* page = leaf;
    for (;;) {
        int n = entry_count(page);
        if (page->pos < 0 || page->pos > n) {
            db_error(DBE_READ);
            return;
        }
        if (n + 1 > ndx_max_entries(index)) ndx_page_own(index, page);  // it splits: room for one entry more
        insert_entry(index, page, page->pos, carried_record, carried_key, carried_child);
        if (n + 1 <= ndx_max_entries(index)) {
            ndx_write_page(index, page);
            return;
        }
        uint32_t left = page->page_no;
        carried_child = split_page(index, page, carried_record == 0, carried_key);
        carried_record = 0;
        if (page->parent) {
            page = page->parent;
            continue;
        }
        // The root split: a new root, one level deeper in the buffer chain.
        uint32_t root = take_free_page(index);
        index->current = leaf;
        page = ndx_new_page(index, root);
        if (!page) return;
        set_entry_count(page, 0);
        put32(entry_at(page, 0, g), left);
        page->pos = 0;
        put32(index->header.data() + NDX_HDR_ROOT, root);
    }
}

}  // namespace

void ndx_insert(IndexFile* index, const void* key, int32_t record) {
    int kl = ndx_key_length(index);
    // The entry goes after every equal key. Descending to that place directly
    // reaches the same path as walking the equal keys, in logarithmic time;
    // with no equal key it is where the exact search stops.
    if (ndx_unique(index) && ndx_find(index, key, kl) != 0) {
        db_error(DBE_DUPKEY);
        return;
    }
    ndx_find_after(index, key, kl);
    insert_at_path(index, key, record);
}

void ndx_insert_each(IndexFile* const* indexes, const uint8_t* const* keys, int count, int32_t record) {
    bool together = count > 1 && count <= TBL_MAX_INDEXES;
    for (int k = 0; k < count && together; ++k) together = !ndx_unique(indexes[k]);
    if (!together) {
        for (int k = 0; k < count; ++k) ndx_insert(indexes[k], keys[k], record);
        return;
    }
    descend_side_by_side(indexes, keys, count);
    for (int k = 0; k < count; ++k) insert_at_path(indexes[k], keys[k], record);
}

void ndx_delete(IndexFile* index) {
    int kl = ndx_key_length(index), g = geometry_g(index);
    uint8_t replacement[NDX_KEY_MAX];
    bool replacing = false;
    for (IndexPage* b = index->current; b; b = b->parent) {
        int n = entry_count(b), pos = b->pos;
        if (pos < 0 || pos > n) {
            db_error(DBE_READ);
            return;
        }
        if (replacing) {
            if (pos < n) {  // the separator above the changed subtree
                std::memcpy(key_at(b, pos, g), replacement, kl);
                ndx_write_page(index, b);
                return;
            }
            continue;  // came through the last child, which has no key here
        }
        if (n == 0) {  // only the last child was left, and it is now empty
            put32(entry_at(b, 0, g), 0);
            ndx_write_page(index, b);
            continue;
        }
        if (pos == n - 1 && child_at(b, pos, g) == 0) {  // greatest key of a leaf
            if (n > 1) {
                std::memcpy(replacement, key_at(b, n - 2, g), kl);
                replacing = true;
            }
            set_entry_count(b, n - 1);
            ndx_write_page(index, b);
            continue;
        }
        if (pos == n) {  // the last child became empty: entry n - 1's child replaces it
            std::memcpy(replacement, key_at(b, n - 1, g), kl);
            replacing = true;
            set_entry_count(b, n - 1);
            ndx_write_page(index, b);
            continue;
        }
        std::memmove(entry_at(b, pos, g), entry_at(b, pos + 1, g), size_t(n - pos - 1) * g + 4);
        set_entry_count(b, n - 1);
        ndx_write_page(index, b);
        return;
    }
}

// ---------------------------------------------------------------------------
// Key building

namespace {

// Calls visit(field) for each field name of the expression; stops and
// returns false at the first name the table does not have.
template <typename Visit>
bool for_each_key_field(const TableFile* file, const char* expression, size_t slot, Visit visit) {
    size_t i = 0;
    int names = 0;
    while (i < slot && expression[i]) {
        while (i < slot && (expression[i] == '+' || expression[i] == ' ')) ++i;
        char name[NDX_EXPR_SLOT] = {};
        size_t n = 0;
        while (i < slot && expression[i] && expression[i] != '+' && expression[i] != ' ')
            name[n++] = expression[i++];
        if (n == 0) break;
        const FieldDesc* field = dbf_field(file, name);
        if (!field) return false;
        ++names;
        visit(*field);
    }
    return names > 0;
}

}  // namespace

int ndx_key_fields(const TableFile* file, const char* expression, void (*visit)(const FieldDesc&, void*),
                   void* context) {
    return for_each_key_field(file, expression, NDX_EXPR_SLOT, [&](const FieldDesc& f) { visit(f, context); })
        ? 1
        : 0;
}

KeyPlan key_plan_of(const TableFile* file, const uint8_t* index_header) {
    KeyPlan plan;
    const char* expression = reinterpret_cast<const char*>(index_header + NDX_HDR_EXPRESSION);
    plan.type = get16(index_header + NDX_HDR_KEY_TYPE);
    plan.length = std::min<int>(get16(index_header + NDX_HDR_KEY_LENGTH), NDX_KEY_MAX);
    const uint16_t record_length = dbf_record_len(file);
    bool fits = true;
    auto add = [&](const FieldDesc& f) {
        uint32_t pos = fd_pos(f), len = fd_len(f);
        if (pos + len > record_length || plan.count == KeyPlan::PARTS_MAX) {
            fits = false;
            return;
        }
        plan.parts[size_t(plan.count++)] = KeyPlan::Part{pos, len};
    };
    plan.builds = plan.type <= NDX_KEY_INTEGER && for_each_key_field(file, expression, NDX_EXPR_SLOT, add) && fits;
    return plan;
}

int key_plan_build(const KeyPlan& plan, const uint8_t* record, uint8_t* out) {
    if (!plan.builds) return 0;
    const int kl = plan.length;
    if (plan.type == NDX_KEY_CHAR) {
        int filled = 0;
        for (int i = 0; i < plan.count; ++i) {
            const KeyPlan::Part& part = plan.parts[size_t(i)];
            int take = std::min(int(part.len), kl - filled);
            std::memcpy(out + filled, record + part.pos, size_t(take));
            filled += take;
        }
        std::memset(out + filled, ' ', size_t(kl - filled));
    } else if (plan.type == NDX_KEY_NUMERIC) {
        double sum = 0;
        for (int i = 0; i < plan.count; ++i)
            sum += fld_to_double(record + plan.parts[size_t(i)].pos, int(plan.parts[size_t(i)].len));
        std::memcpy(out, &sum, 8);
    } else {
        int32_t total = 0;
        for (int i = 0; i < plan.count; ++i)
            total = int32_t(uint32_t(total) +
                            uint32_t(fld_to_long(record + plan.parts[size_t(i)].pos, int(plan.parts[size_t(i)].len))));
        std::memcpy(out, &total, 4);
    }
    return 1;
}

int ndx_make_key(const TableFile* file, const uint8_t* index_header, uint8_t* out) {
    return key_plan_build(key_plan_of(file, index_header), file->record, out);
}

// A speed-up only: its memory comes from the C heap, and without it each
// key is built by name.
struct NdxKeyPlan {
    const TableFile* file;  // nullptr: none made yet
    KeyPlan plan;
};

int ndx_make_key_planned(const TableFile* file, IndexFile* index, uint8_t* out) {
    NdxKeyPlan*& kept = index->key_plan;
    if (kept == nullptr && (kept = static_cast<NdxKeyPlan*>(std::malloc(sizeof(NdxKeyPlan)))) != nullptr)
        kept->file = nullptr;
    if (kept == nullptr) return ndx_make_key(file, index->header.data(), out);
    if (kept->file != file) {
        kept->plan = key_plan_of(file, index->header.data());
        kept->file = file;
    }
    return key_plan_build(kept->plan, file->record, out);
}
