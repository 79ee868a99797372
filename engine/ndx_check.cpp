// Soundness check of an NDX index file.
//
// Reads the header and walks the tree from the root with its own reading of
// the page layout (not through the engine's level buffers), so that it can
// judge files written by any program: header geometry, pages within the file
// and reached once, entry counts within the page maximum, pages that are
// either leaves or interior pages, keys in order (and distinct in a unique
// index), every separator equal to the greatest key of its left subtree, all
// leaves at one depth, no empty page below the root; with the table, every
// record present once under its own key. The check of an index before it is
// attached to an open table (tbl_check_index) walks the same way, looks at
// the key expression, and compares each entry's key with its record's field
// in the open table.
//
// The check of the card file's indexes at its opening (tbl_check_indexes)
// reads each index's file in turn, then walks the trees and compares the
// keys side by side, one thread an index, against the records held in
// memory (read once for all of them, in record order).
//
// Uses: ndx.h (engine_io for the index file, dbf_open and ndx_make_key for
// the table, ndx_key_fields for the expression), the read cache's size,
// side_by_side_run, the C++ standard library.
#include "engine/ndx.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/dbf_cache.h"
#include "engine/side_by_side.h"

namespace {

constexpr int CHECK_DEPTH_MAX = 64;
constexpr int HDR_EXPRESSION = 24;  // where the key expression starts in the header

// The file stores numbers low byte first: bytes 34 12 (hex) read as 0x1234.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// The top byte is widened before the shift because a value of 128 or more shifted by 24 would not
// fit an int.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

using Key = std::array<uint8_t, NDX_KEY_MAX>;

struct Checker {
    int fd = -1;
    std::array<uint8_t, NDX_PAGE_SIZE> header{};
    uint16_t kl = 0, m = 0, type = 0, g = 0;
    uint32_t next_free = 0;
    bool unique = false;
    IndexCheck result;
    std::vector<bool> seen;  // pages of the file reached so far
    const uint8_t* previous = nullptr;  // last leaf key in key order (in `pages`)
    int leaf_depth = 0;
    std::vector<int32_t> leaf_records;  // in key order
    std::vector<const uint8_t*> leaf_keys;  // leaf_records[k]'s key in `pages`

    void problem(std::string text) {
        result.status = INDEX_CHECK_BROKEN;
        result.problems.push_back(std::move(text));
    }

    // Gives -1, 0 or 1. Numbers are copied out first because a key inside a page need not be
    // aligned for its type. Character keys compare as unsigned bytes over kl bytes only.
    int compare(const uint8_t* a, const uint8_t* b) const {
        if (type == NDX_KEY_NUMERIC) {
            double x, y;
            std::memcpy(&x, a, 8);
            std::memcpy(&y, b, 8);
            return (x > y) - (x < y);
        }
        if (type == NDX_KEY_INTEGER) {
            int32_t x, y;
            std::memcpy(&x, a, 4);
            std::memcpy(&y, b, 4);
            return (x > y) - (x < y);
        }
        if (type != NDX_KEY_CHAR) return 0;
        int c = std::memcmp(a, b, kl);
        return (c > 0) - (c < 0);
    }

    bool header_sound() {
        const uint8_t* h = header.data();
        kl = get16(h + 12);
        m = get16(h + 14);
        type = get16(h + 16);
        g = get16(h + 18);
        next_free = get32(h + 4);
        unique = h[23] != 0;
        uint32_t root = get32(h);
        bool ok = true;
        auto bad = [&](const std::string& text) {
            problem("header: " + text);
            ok = false;
        };
        if (kl == 0 || kl > NDX_KEY_MAX)
            bad("key length " + std::to_string(kl) + " outside 1-112");
        else if (g != ((kl - 1) & ~3) + 12)
            bad("entry size " + std::to_string(g) + " does not match key length " + std::to_string(kl));
        else if (m == 0 || m > (NDX_PAGE_SIZE - 4) / g)
            bad("maximum of " + std::to_string(m) + " entries does not fit a page of " + std::to_string(g) +
                "-byte entries");
        if (type > NDX_KEY_INTEGER) bad("unknown key type " + std::to_string(type));
        if ((type == NDX_KEY_NUMERIC && kl != 8) || (type == NDX_KEY_INTEGER && kl != 4))
            bad("key length " + std::to_string(kl) + " does not suit key type " + std::to_string(type));
        if (root == 0 || root >= next_free)
            bad("root page " + std::to_string(root) + " outside the " + std::to_string(next_free) +
                " pages of the file");
        if (std::memchr(h + HDR_EXPRESSION, 0, NDX_EXPR_MAX + 1) == nullptr) bad("key expression not terminated");
        return ok;
    }

    // The tree pages as the file holds them, read in at once: one transfer
    // instead of one per page, bounded by the file's true length.
    std::vector<uint8_t> pages;

    void read_pages() {
        const long length = engine_io.size(fd);
        if (length <= NDX_PAGE_SIZE) return;
        const size_t wanted = std::min(size_t(length - NDX_PAGE_SIZE), size_t(next_free) * NDX_PAGE_SIZE);
        pages.resize(wanted);
        long got = engine_io.seek(fd, NDX_PAGE_SIZE) == NDX_PAGE_SIZE ? engine_io.read(fd, pages.data(), wanted) : -1;
        pages.resize(got > 0 ? size_t(got) : 0);
        seen.assign(pages.size() / NDX_PAGE_SIZE + 1, false);
    }

    // The image of `page`, nullptr when the file does not hold it; it stays
    // valid for the whole check, so keys are kept as pointers into it.
    const uint8_t* read_page(uint32_t page) const {
        const size_t at = (size_t(page) - 1) * NDX_PAGE_SIZE;
        if (page == 0 || at + NDX_PAGE_SIZE > pages.size()) return nullptr;
        return pages.data() + at;
    }

    // Walks the subtree at page; returns its greatest key, nullptr when it is
    // empty or could not be read.
    const uint8_t* walk(uint32_t page, int depth, bool is_root) {
        auto at = [page] { return "page " + std::to_string(page); };
        if (depth > CHECK_DEPTH_MAX) {
            problem(at() + ": tree deeper than " + std::to_string(CHECK_DEPTH_MAX) + " levels");
            return nullptr;
        }
        if (page >= next_free) {
            problem(at() + ": beyond the " + std::to_string(next_free) + " pages the header counts");
            return nullptr;
        }
        if (page < seen.size()) {  // a page beyond the file is not read below
            if (seen[page]) {
                problem(at() + ": reached twice from the root");
                return nullptr;
            }
            seen[page] = true;
        }
        const uint8_t* p = read_page(page);
        if (p == nullptr) {
            problem(at() + ": beyond the end of the file");
            return nullptr;
        }
        ++result.pages;
        int n = get16(p);
        if (n > m) {
            problem(at() + ": " + std::to_string(n) + " entries, more than the maximum " + std::to_string(m));
            return nullptr;
        }
        auto child = [&](int i) { return get32(p + 4 + i * g); };
        auto record = [&](int i) { return int32_t(get32(p + 4 + i * g + 4)); };
        auto key = [&](int i) { return p + 4 + i * g + 8; };
        bool leaf = child(n) == 0;
        for (int i = 0; i < n; ++i) leaf = leaf && child(i) == 0;
        if (leaf) return walk_leaf(at, n, depth, is_root, record, key);
        const uint8_t* greatest = nullptr;
        for (int i = 0; i <= n; ++i) {
            auto entry = [&at, i] { return at() + " entry " + std::to_string(i); };
            if (i < n && record(i) != 0) problem(entry() + ": record number in an interior page");
            if (child(i) == 0) {
                problem(entry() + ": no child page in an interior page");
                continue;
            }
            const uint8_t* below = walk(child(i), depth + 1, false);
            if (below == nullptr) {
                if (i < n) problem(entry() + ": separator over an empty or unreadable subtree");
                continue;
            }
            if (i < n && compare(below, key(i)) != 0)
                problem(entry() + ": separator is not the greatest key of its left subtree");
            greatest = below;
        }
        if (greatest == nullptr && !is_root) problem(at() + ": interior page without keys below it");
        return greatest;
    }

    template <typename At, typename Record, typename KeyAt>
    const uint8_t* walk_leaf(const At& at, int n, int depth, bool is_root, Record record,
                                 KeyAt key) {
        if (leaf_depth == 0) leaf_depth = depth;
        if (depth != leaf_depth)
            problem(at() + ": leaf at depth " + std::to_string(depth) + ", others at " +
                    std::to_string(leaf_depth));
        if (n == 0 && !is_root) problem(at() + ": empty leaf below the root");
        const uint8_t* greatest = nullptr;
        for (int i = 0; i < n; ++i) {
            auto entry = [&at, i] { return at() + " entry " + std::to_string(i); };
            const uint8_t* k = key(i);
            if (record(i) <= 0) problem(entry() + ": leaf entry without a record number");
            if (previous != nullptr) {
                int c = compare(previous, k);
                if (c > 0) problem(entry() + ": key out of order");
                if (c == 0 && unique) problem(entry() + ": repeated key in a unique index");
            }
            previous = k;
            greatest = k;
            ++result.entries;
            leaf_records.push_back(record(i));
            leaf_keys.push_back(k);
        }
        return greatest;
    }

    void check_table(const char* table_path) {
        TableFile* file = dbf_open(table_path);
        if (!file) {
            result.status = INDEX_CHECK_UNREADABLE;
            result.problems.push_back(std::string(table_path) + ": cannot open the table");
            return;
        }
        int32_t count = dbf_reccount(file);
        std::vector<uint32_t> times(size_t(count > 0 ? count : 0) + 1, 0);
        std::vector<Key> keys(times.size());
        bool keys_known = true;
        for (int32_t r = 1; r <= count && keys_known; ++r) {
            dbf_read(file, r);
            keys_known = file->record_no == r && ndx_make_key(file, header.data(), keys[size_t(r)].data());
        }
        if (!keys_known) problem("table: the key expression cannot be built from its records");
        for (size_t e = 0; e < leaf_records.size(); ++e) {
            const int32_t r = leaf_records[e];
            const uint8_t* k = leaf_keys[e];
            if (r < 1 || r > count) {
                problem("entry for record " + std::to_string(r) + " beyond the table's " +
                        std::to_string(count) + " records");
                continue;
            }
            if (++times[size_t(r)] == 1 && keys_known && compare(k, keys[size_t(r)].data()) != 0)
                problem("record " + std::to_string(r) + ": its key in the index differs from its fields");
        }
        for (int32_t r = 1; r <= count; ++r) {
            if (times[size_t(r)] == 0) problem("record " + std::to_string(r) + ": missing from the index");
            if (times[size_t(r)] > 1)
                problem("record " + std::to_string(r) + ": in the index " + std::to_string(times[size_t(r)]) +
                        " times");
        }
        dbf_close(file);
    }
};

// Reads the header of the index at path into c and walks its tree when the
// header is sound; false when the index cannot be read or its header is not
// sound. The file is closed again.
// Reads the header of the index at path into c and, when it is sound, the
// tree's pages; false when the index cannot be read or its header is not
// sound. The file is closed again.
bool read_index(Checker& c, const char* path) {
    c.fd = engine_io.open(path, 0);
    if (c.fd < 0 || engine_io.read(c.fd, c.header.data(), NDX_PAGE_SIZE) != NDX_PAGE_SIZE) {
        if (c.fd >= 0) engine_io.close(c.fd);
        c.result.status = INDEX_CHECK_UNREADABLE;
        c.result.problems.push_back(std::string(path) + ": cannot read the header page");
        return false;
    }
    const bool sound = c.header_sound();
    if (sound) c.read_pages();
    engine_io.close(c.fd);
    return sound;
}

void walk_tree(Checker& c) {
    c.walk(get32(c.header.data()), 1, true);
    c.result.depth = c.leaf_depth;
}

bool walk_index(Checker& c, const char* path) {
    if (!read_index(c, path)) return false;
    walk_tree(c);
    return true;
}

struct KeyFields {
    const FieldDesc* first = nullptr;
    int count = 0;
};

// The key is the one field `field`, as an index build would make it.
bool keyed_on(const Checker& c, const TableFile* file, const FieldDesc* field) {
    KeyFields named;
    auto visit = [](const FieldDesc& f, void* context) {
        auto* k = static_cast<KeyFields*>(context);
        if (k->count++ == 0) k->first = &f;
    };
    const char* expression = reinterpret_cast<const char*>(c.header.data() + HDR_EXPRESSION);
    if (!ndx_key_fields(file, expression, visit, &named)) return false;
    return named.count == 1 && named.first == field && c.type == NDX_KEY_CHAR && c.kl == fd_len(*field) &&
        !c.unique;
}

// Every entry holds its record's key: the field's bytes, as a build makes
// them. An index built for another table with as many cards, or left
// behind by cards changed elsewhere, fails here. Reads each record once
// (a table that cannot be read is reported, 11).
bool keys_are_the_records(const Checker& c, TableFile* file, const FieldDesc& field) {
    for (size_t e = 0; e < c.leaf_records.size(); ++e) {
        const uint8_t* stored = dbf_peek(file, c.leaf_records[e]);
        if (stored == nullptr || std::memcmp(c.leaf_keys[e], stored + fd_pos(field), fd_len(field)) != 0)
            return false;
    }
    return true;
}

// One entry per record, every entry naming a different record of the table.
bool holds_each_record_once(const Checker& c, int32_t records) {
    if (records < 0 || c.leaf_records.size() != size_t(records)) return false;
    std::vector<bool> met(size_t(records) + 1, false);
    for (int32_t r : c.leaf_records) {
        if (r < 1 || r > records || met[size_t(r)]) return false;
        met[size_t(r)] = true;
    }
    return true;
}

// One entry per record as above, with the entry of each record (by its
// number, 0 unused) in *entry_of.
bool each_record_once(const Checker& c, int32_t records, std::vector<uint32_t>* entry_of) {
    if (records < 0 || c.leaf_records.size() != size_t(records)) return false;
    constexpr uint32_t NONE = UINT32_MAX;
    entry_of->assign(size_t(records) + 1, NONE);
    for (size_t e = 0; e < c.leaf_records.size(); ++e) {
        const int32_t r = c.leaf_records[e];
        if (r < 1 || r > records || (*entry_of)[size_t(r)] != NONE) return false;
        (*entry_of)[size_t(r)] = uint32_t(e);
    }
    return true;
}

// One index of tbl_check_indexes: its file read, then the rest of the check
// on a thread of its own against the records held in memory.
struct SideCheck {
    Checker c;
    const FieldDesc* field = nullptr;
    bool readable = false;  // its file read and its header sound
    size_t records = 0;     // the table's
    const std::vector<const uint8_t*>* images = nullptr;  // record r's image at r - 1
    int trusted = 0;
};

void walk_beside(void* arg) {
    auto* s = static_cast<SideCheck*>(arg);
    s->c.leaf_records.reserve(s->records);  // a sound index holds as many
    s->c.leaf_keys.reserve(s->records);
    walk_tree(s->c);
}

void compare_beside(void* arg) {
    auto* s = static_cast<SideCheck*>(arg);
    std::vector<uint32_t> entry_of;
    const std::vector<const uint8_t*>& images = *s->images;
    if (s->c.result.status != INDEX_CHECK_SOUND || !each_record_once(s->c, int32_t(images.size()), &entry_of))
        return;
    // In record order: the records are read one after another, the keys
    // (a smaller file) where they lie.
    const size_t at = fd_pos(*s->field), length = fd_len(*s->field);
    for (size_t r = 1; r <= images.size(); ++r)
        if (std::memcmp(s->c.leaf_keys[entry_of[r]], images[r - 1] + at, length) != 0) return;
    s->trusted = 1;
}

// Every record's image, from memory; false when a record cannot be read
// (its report held), or may not stay where it was given: a table not well
// inside what the read cache holds whole (blocks would push each other
// out), or a record that had no room in it (read into the record buffer,
// which the next record takes).
bool images_held(Table* table, std::vector<const uint8_t*>* images) {
    const int32_t count = tbl_reccount(table);
    if (count < 0 || size_t(count) * dbf_record_len(table->file) > DBF_CACHE_BYTES_MAX / 2) return false;
    images->assign(size_t(count), nullptr);
    DbHeldErrors held;
    DbHeldErrors* before = db_hold_errors(&held);
    bool read = true;
    for (int32_t r = 1; read && r <= count;) {
        int32_t run = 1;
        const uint8_t* image = tbl_peek_run(table, r, &run);
        read = image != nullptr;
        for (int32_t k = 0; read && k < run && r + k <= count; ++k)
            (*images)[size_t(r - 1 + k)] = image + size_t(k) * dbf_record_len(table->file);
        r += run;
    }
    db_hold_errors(before);
    const TableFile* file = table->file;
    for (int32_t r = 1; read && r <= count; ++r)
        read = (*images)[size_t(r - 1)] != file->record || r == file->record_no;
    return read && held.count == 0;
}

}  // namespace

namespace {

struct Holding {
    Table* table;
    std::vector<const uint8_t*> images;
    bool held = false;
};

void hold_images(void* arg) {
    auto* h = static_cast<Holding*>(arg);
    h->held = images_held(h->table, &h->images);
}

}  // namespace

void tbl_check_indexes(Table* table, const char* const* paths, const char* const* field_names, int count,
                       int* trusted) {
    // The indexes' files are read first, while the table's records are
    // still coming in on the read cache's threads; then the trees are
    // walked beside this thread's wait for the records.
    const bool beside = count >= 1 && count < SIDE_JOBS_MAX;
    std::vector<SideCheck> checks(static_cast<size_t>(beside ? count : 0));
    Holding holding{table, {}, false};
    std::array<SideJob, SIDE_JOBS_MAX> jobs{};
    int side = 0;
    jobs[size_t(side++)] = {hold_images, &holding};
    for (size_t k = 0; k < checks.size(); ++k) {
        SideCheck& s = checks[k];
        s.field = dbf_field(table->file, field_names[k]);
        s.readable = s.field != nullptr && read_index(s.c, paths[k]) && keyed_on(s.c, table->file, s.field);
        s.records = size_t(std::max(tbl_reccount(table), 0));
        s.images = &holding.images;
        if (s.readable) jobs[size_t(side++)] = {walk_beside, &s};
    }
    if (beside) side_by_side_run(jobs.data(), side);
    if (!holding.held) {
        // One after another, each reading the records it compares, as
        // tbl_check_index does (and reporting a record it cannot read).
        for (int k = 0; k < count; ++k) trusted[k] = tbl_check_index(table, paths[k], field_names[k]);
        return;
    }
    side = 0;
    for (SideCheck& s : checks)
        if (s.readable) jobs[size_t(side++)] = {compare_beside, &s};
    side_by_side_run(jobs.data(), side);
    for (int k = 0; k < count; ++k) trusted[k] = checks[size_t(k)].readable ? checks[size_t(k)].trusted : 0;
}

bool tbl_records_held(Table* table, std::vector<const uint8_t*>* images) { return images_held(table, images); }

const uint8_t* tbl_peek_run(Table* table, int32_t n, int32_t* run) {
    const uint8_t* image = dbf_peek(table->file, n);
    if (image == nullptr) return nullptr;
    // Held now, unless its block could not be kept (short of memory): then
    // the record alone, as dbf_peek gave it.
    const uint8_t* held = dbf_peek_held(table->file, n, run);
    if (held == image) return image;
    *run = 1;
    return image;
}

IndexCheck tbl_check_index_file(const char* index_path, const char* table_path) {
    Checker c;
    if (walk_index(c, index_path) && table_path) c.check_table(table_path);
    return c.result;
}

int tbl_check_index(Table* table, const char* path, const char* field_name) {
    const FieldDesc* field = dbf_field(table->file, field_name);
    if (field == nullptr) return 0;
    Checker c;
    return walk_index(c, path) && c.result.status == INDEX_CHECK_SOUND && keyed_on(c, table->file, field) &&
            holds_each_record_once(c, tbl_reccount(table)) && keys_are_the_records(c, table->file, *field)
        ? 1
        : 0;
}
