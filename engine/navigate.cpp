// Table navigation and index upkeep: attaching indexes, the controlling
// order, the filter and the hide-deleted switch; raw steps, settling on
// visible records and the moves built on them; searching by key; appending,
// updating, removing, deleting and recalling records with every attached
// index kept in step; reindex, pack, zap and copy.
//
// Builds on the table file (dbf_*) and index file (ndx_*) layers, on
// locate_record for putting an index's path on one record's entry and on
// the ordinal_* moves for positions in index order. Never prints; failures
// go through db_error.
#include <algorithm>
#include <cstring>

#include "engine/side_by_side.h"
#include "engine/table.h"
#include "engine/locate.h"
#include "engine/change_mark.h"
#include "engine/ordinal.h"

namespace {

// Room for any key: character keys up to NDX_KEY_MAX, numbers in 8 bytes.
using KeyBuffer = std::array<uint8_t, NDX_KEY_MAX + 8>;

// A block from the engine's allocator, given back on every path.
struct Block {
    uint8_t* bytes;
    explicit Block(size_t n) : bytes(static_cast<uint8_t*>(engine_io.alloc(n == 0 ? 1 : n))) {}
    ~Block() {
        if (bytes != nullptr) engine_io.release(bytes);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
};

IndexFile* controlling(const Table* t) {
    return t->order >= 1 && t->order <= t->index_count ? t->index[t->order] : nullptr;
}

size_t data_length(const TableFile* f) {
    int length = dbf_record_len(f);
    return length > 1 ? size_t(length - 1) : 0;
}

bool no_record(const Table* t) {
    if (t->bof || t->eof) {
        db_error(DBE_NOREC);
        return true;
    }
    // After a goto outside the records: changing "it" would hit the last record.
    if (t->recno < 1 || t->recno > dbf_reccount(t->file)) {
        db_error(DBE_RECNO);
        return true;
    }
    return false;
}

// Leaving the records behind also leaves the controlling index's path, so a
// later step forward from after-last (or back from before-first) stays there.
void drop_path(Table* t) {
    if (IndexFile* x = controlling(t)) x->current = nullptr;
}

// The two primitives that set a position: record r, or for r = 0 before-first
// (place_or_before_first) or after-last (place_or_after_last).
void place_or_before_first(Table* t, int32_t r) {
    if (dbf_reccount(t->file) == 0) {
        t->bof = t->eof = 1;
        t->recno = 1;
    } else if (r != 0) {
        t->bof = t->eof = 0;
        t->recno = r;
    } else {
        t->bof = 1;
        t->eof = 0;
        t->recno = 1;
        drop_path(t);
    }
}

void place_or_after_last(Table* t, int32_t r) {
    int32_t count = dbf_reccount(t->file);
    if (count == 0) {
        t->bof = t->eof = 1;
        t->recno = 1;
    } else if (r != 0) {
        t->bof = t->eof = 0;
        t->recno = r;
    } else {
        t->bof = 0;
        t->eof = 1;
        t->recno = count + 1;
        drop_path(t);
    }
}

// No walk in a sound index takes more steps than there are records; this
// bound keeps a damaged index (pages shared by several parents) from holding
// a walk for ever.
int64_t walk_limit(const Table* t) { return int64_t(dbf_reccount(t->file)) + 1; }

bool shows_everything(const Table* t) { return t->filter == nullptr && !t->hide_deleted; }

// The current record is not hidden as deleted and the filter accepts it.
bool visible(Table* t) {
    TableFile* f = t->file;
    if (t->hide_deleted && dbf_is_deleted(f, t->recno)) return false;
    if (t->filter == nullptr) return true;
    if (!t->filter_peeks) dbf_read(f, t->recno);
    return t->filter(t) != 0;
}

// The records the table shows, each in turn from the first.
int32_t count_each(Table* t) {
    int32_t count = 0;
    for (int32_t r = 1; r <= dbf_reccount(t->file); ++r) {
        t->recno = r;
        if (visible(t)) ++count;
    }
    return count;
}

// Brings in the first records of run n on, which the prefetches within the
// run before it do not reach.
void prefetch_run_start(const TableFile* f, int32_t n, size_t length) {
    int32_t run = 0;
    const uint8_t* stored = dbf_peek_held(f, n, &run);
    for (int32_t k = 0; stored != nullptr && k < std::min(run, TBL_PREFETCH_AHEAD); ++k)
        tbl_prefetch(stored + size_t(k) * length, length);
}

// What count_each counts, for a peek filter: records held in memory are
// handed to it run by run, without looking each one up (to its counter,
// when it has one and no deleted records are to be left out); a record not
// held is read as count_each reads it, which brings in the records around it.
int32_t count_peeked(Table* t) {
    TableFile* f = t->file;
    const size_t length = dbf_record_len(f);
    int32_t count = 0;
    for (int32_t r = 1; r <= dbf_reccount(f);) {
        int32_t run = 0;
        const uint8_t* stored = dbf_peek_held(f, r, &run);
        t->recno = r;
        if (stored == nullptr) {
            count += visible(t) ? 1 : 0;
            ++r;
            continue;
        }
        prefetch_run_start(f, r + run, length);
        if (t->filter_count != nullptr && !t->hide_deleted) {  // the whole run at once
            count += t->filter_count(stored, run, length);
            r += run;
            continue;
        }
        for (const int32_t end = r + run; r < end; ++r, stored += length) {
            if (r + TBL_PREFETCH_AHEAD < end) tbl_prefetch(stored + TBL_PREFETCH_AHEAD * length, length);
            if (t->hide_deleted && stored[0] == DBF_DELETED) continue;
            t->recno = r;
            t->candidate = stored;
            count += t->filter(t) != 0 ? 1 : 0;
        }
        t->candidate = nullptr;
    }
    return count;
}

int attach(Table* t, IndexFile* x) {
    // A new handle may sit where a closed one was: nothing remembered carries over.
    locate_forget(x);
    t->index[++t->index_count] = x;
    if (t->order == 0) {
        t->order = t->index_count;
        tbl_go_top(t);
    }
    return t->index_count;
}

// The search key as the index compares it; its length goes to *length.
KeyBuffer search_key(const IndexFile* x, const char* key, int* length) {
    KeyBuffer out{};
    int given = std::max(*length, 0);
    if (ndx_key_type(x) == NDX_KEY_CHAR) {
        int n = std::min({given, int(ndx_key_length(x)), int(out.size())});
        if (n > 0) std::memcpy(out.data(), key, size_t(n));
        *length = n;
        return out;
    }
    // The conversions mark the end of the text in place: work on a copy.
    std::array<uint8_t, 256> text{};
    int n = std::min(given, int(text.size()) - 1);
    if (n > 0) std::memcpy(text.data(), key, size_t(n));
    if (ndx_key_type(x) == NDX_KEY_NUMERIC) {
        double value = fld_to_double(text.data(), n);
        std::memcpy(out.data(), &value, sizeof value);
        *length = int(sizeof value);
    } else {
        int32_t value = fld_to_long(text.data(), n);
        std::memcpy(out.data(), &value, sizeof value);
        *length = int(sizeof value);
    }
    return out;
}

// Appends the record buffer as it stands (flag byte included).
void append_buffer(Table* t) {
    TableFile* f = t->file;
    int32_t n = dbf_reccount(f) + 1;
    dbf_set_reccount(f, n);
    t->recno = n;
    dbf_write(f, n);
    std::array<KeyBuffer, TBL_MAX_INDEXES> keys;
    std::array<IndexFile*, TBL_MAX_INDEXES> keyed{};
    std::array<const uint8_t*, TBL_MAX_INDEXES> keyed_keys{};
    int count = 0;
    for (int k = 1; k <= t->index_count; ++k) {
        if (!ndx_make_key_planned(f, t->index[k], keys[size_t(count)].data())) {
            db_error(DBE_KEYEXPR);  // the index would silently lack the record
            continue;
        }
        keyed[size_t(count)] = t->index[k];
        keyed_keys[size_t(count)] = keys[size_t(count)].data();
        ++count;
    }
    ndx_insert_each(keyed.data(), keyed_keys.data(), count, n);
    tbl_goto(t, n);
}

// Every index whose key for the current record changes gets its old entry
// replaced; the record then gets the new data bytes.
void update_record(Table* t, const uint8_t* data) {
    TableFile* f = t->file;
    size_t length = data_length(f);
    Block stored(length);
    if (stored.bytes == nullptr) {
        db_error(DBE_NOMEM);
        return;
    }
    // The buffer may hold changes not yet written: start from the stored record.
    f->record_no = 0;
    dbf_read(f, t->recno);
    std::memcpy(stored.bytes, f->record + 1, length);
    for (int k = 1; k <= t->index_count; ++k) {
        IndexFile* x = t->index[k];
        KeyBuffer old_key{}, new_key{};
        std::memcpy(f->record + 1, stored.bytes, length);
        if (!ndx_make_key_planned(f, x, old_key.data())) {
            db_error(DBE_KEYEXPR);
            continue;
        }
        if (locate_record(x, old_key.data(), t->recno, dbf_reccount(f)) == 0) continue;
        std::memcpy(f->record + 1, data, length);
        ndx_make_key_planned(f, x, new_key.data());
        // Equal keys leave the entry alone, so the record keeps its place among its equals.
        if (std::memcmp(old_key.data(), new_key.data(), ndx_key_length(x)) != 0) {
            ndx_delete(x);
            ndx_insert(x, new_key.data(), t->recno);
        }
    }
    std::memcpy(f->record + 1, data, length);
    dbf_write(f, t->recno);
    tbl_goto(t, t->recno);
}

// Takes the current record out of the file: the last record's entries go,
// and unless it is the current one, its data moves into the current slot
// (through `moved`, a block of the data length).
void remove_current(Table* t, uint8_t* moved) {
    TableFile* f = t->file;
    int32_t last = dbf_reccount(f);
    dbf_read(f, last);
    for (int k = 1; k <= t->index_count; ++k) {
        IndexFile* x = t->index[k];
        KeyBuffer key{};
        if (!ndx_make_key_planned(f, x, key.data()))
            db_error(DBE_KEYEXPR);
        else if (locate_record(x, key.data(), last, last) != 0)
            ndx_delete(x);
    }
    if (last != t->recno) {
        std::memcpy(moved, f->record + 1, data_length(f));
        update_record(t, moved);
    }
    int32_t count = last - 1;
    dbf_set_reccount(f, count);
    f->dirty = true;  // the flush writes the smaller count, then cuts the file
    if (f->record_no > count) f->record_no = 0;
    if (count == 0) t->bof = t->eof = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Indexes and order

int tbl_open_index(Table* table, const char* path) {
    if (table->index_count >= TBL_MAX_INDEXES) {
        db_error(DBE_INDEXES);
        return 0;
    }
    IndexFile* x = ndx_open(path);
    if (x == nullptr) return 0;
    // An index whose key names no field of this table could never be kept in step.
    if (!ndx_key_fields(
            table->file, ndx_expression(x), [](const FieldDesc&, void*) {}, nullptr)) {
        ndx_close(x);
        db_error(DBE_KEYEXPR);
        return 0;
    }
    return attach(table, x);
}

int tbl_create_index(Table* table, const char* path, const char* expression, int unique) {
    if (table->index_count >= TBL_MAX_INDEXES) {
        db_error(DBE_INDEXES);
        return 0;
    }
    if (!change_mark_begin(table)) return 0;
    IndexFile* x = ndx_create(path, expression, unique);
    if (x == nullptr) return 0;
    ndx_build(table->file, x);
    ++table->built_since_open;
    return attach(table, x);
}

int tbl_create_indexes(Table* table, const char* const* paths, const char* const* expressions, int count,
                       int unique, int* numbers) {
    if (count <= 0) return 0;
    if (table->index_count >= TBL_MAX_INDEXES) {
        db_error(DBE_INDEXES);
        return 0;
    }
    if (!change_mark_begin(table)) return 0;
    // Only the index that cannot be had reports anything before the builds
    // would: its reports follow those of the builds before it.
    std::array<IndexFile*, TBL_MAX_INDEXES> made{};
    DbHeldErrors refusal;
    DbHeldErrors* outer = db_hold_errors(&refusal);
    int n = 0;
    for (; n < count; ++n) {
        if (table->index_count + n >= TBL_MAX_INDEXES) {
            db_error(DBE_INDEXES);
            break;
        }
        if ((made[size_t(n)] = ndx_create(paths[n], expressions[n], unique)) == nullptr) break;
    }
    db_hold_errors(outer);
    ndx_build_all(table->file, made.data(), n);
    table->built_since_open = uint16_t(table->built_since_open + n);
    for (int k = 0; k < n; ++k) numbers[k] = attach(table, made[size_t(k)]);
    db_report_held(refusal);
    return n;
}

void tbl_set_order(Table* table, int n) {
    table->order = uint16_t(n >= 0 && n <= table->index_count ? n : 0);
    tbl_go_top(table);
}

void tbl_set_filter(Table* table, FilterFn filter) {
    table->filter = filter;
    table->filter_peeks = false;
    table->filter_count = nullptr;
    tbl_go_top(table);
}

void tbl_set_peek_filter(Table* table, FilterFn filter) { tbl_set_counted_filter(table, filter, nullptr); }

void tbl_set_counted_filter(Table* table, FilterFn filter, FilterCountFn counter) {
    table->filter = filter;
    table->filter_peeks = filter != nullptr;
    table->filter_count = filter != nullptr ? counter : nullptr;
    tbl_go_top(table);
}

void tbl_set_deleted(Table* table, int on) {
    table->hide_deleted = on != 0;
    tbl_go_top(table);
}

// ---------------------------------------------------------------------------
// Moving

namespace {

// Index entries ahead of a walk whose records it brings into the
// processor's caches, so that a walk in index order (records in no order
// in the file) does not wait for memory at each record.
constexpr int TBL_WALK_AHEAD = 4;

// The record `k` entries from the current one, when held, on its way in.
void bring_in_ahead(Table* table, IndexFile* x, int k) {
    int32_t run = 0;
    if (int32_t ahead = ndx_record_ahead(x, k))
        if (const uint8_t* image = dbf_peek_held(table->file, ahead, &run))
            tbl_prefetch(image, dbf_record_len(table->file));
}

}  // namespace

void tbl_step(Table* table, int32_t n) {
    IndexFile* x = controlling(table);
    if (n == 0) return;
    if (x == nullptr) {
        int64_t target = int64_t(table->recno) + n;
        if (target <= 0)
            place_or_before_first(table, 0);
        else if (target > dbf_reccount(table->file))
            place_or_after_last(table, 0);
        else
            place_or_after_last(table, int32_t(target));
        return;
    }
    int32_t r = 0;
    if (n > 0) {
        int64_t left = std::min<int64_t>(n, walk_limit(table));
        if (table->bof) {
            r = ndx_first(x);
            --left;
        }
        for (; left > 0; --left)
            if ((r = ndx_next(x)) == 0) break;
        if (r != 0) bring_in_ahead(table, x, TBL_WALK_AHEAD);
        place_or_after_last(table, r);
    } else {
        int64_t left = std::max<int64_t>(n, -walk_limit(table));
        if (table->eof) {
            r = ndx_last(x);
            ++left;
        }
        for (; left < 0; ++left)
            if ((r = ndx_prev(x)) == 0) break;
        if (r != 0) bring_in_ahead(table, x, -TBL_WALK_AHEAD);
        place_or_before_first(table, r);
    }
}

void tbl_settle(Table* table, int direction) {
    for (int64_t steps = 0; !table->bof && !table->eof; ++steps) {
        if (visible(table)) return;
        if (steps > walk_limit(table)) {  // a damaged index: give up at the end
            if (direction > 0)
                place_or_after_last(table, 0);
            else
                place_or_before_first(table, 0);
            return;
        }
        tbl_step(table, direction);
    }
}

void tbl_go_top(Table* table) {
    IndexFile* x = controlling(table);
    place_or_before_first(table, x != nullptr ? ndx_first(x) : 1);
    tbl_settle(table, 1);
}

void tbl_go_bottom(Table* table) {
    IndexFile* x = controlling(table);
    place_or_after_last(table, x != nullptr ? ndx_last(x) : dbf_reccount(table->file));
    tbl_settle(table, -1);
}

void tbl_skip(Table* table, int32_t n) {
    if (shows_everything(table)) {
        tbl_step(table, n);
        return;
    }
    int direction = n > 0 ? 1 : -1;
    int64_t left = std::min(n > 0 ? int64_t(n) : -int64_t(n), walk_limit(table));
    for (; left > 0; --left) {
        tbl_step(table, direction);
        tbl_settle(table, direction);
        // Past the end further steps change nothing.
        if ((direction > 0 && table->eof) || (direction < 0 && table->bof)) break;
    }
}

void tbl_goto(Table* table, int32_t r) {
    if (IndexFile* x = controlling(table)) {
        TableFile* f = table->file;
        if (r < 1 || r > dbf_reccount(f)) {
            dbf_read(f, r);  // reports the record number
            x->current = nullptr;
        } else {
            dbf_read(f, r);
            KeyBuffer key{};
            if (ndx_make_key_planned(f, x, key.data()))
                locate_record(x, key.data(), r, dbf_reccount(f));
        }
    }
    place_or_after_last(table, r);
}

void tbl_go_position(Table* table, int32_t k) {
    IndexFile* x = controlling(table);
    if (x != nullptr && shows_everything(table) && locate_shortcuts && k >= 1 &&
        dbf_reccount(table->file) > 0) {
        int32_t r = ordinal_goto(x, int32_t(std::min<int64_t>(k, walk_limit(table))));
        if (r >= 0) {
            place_or_after_last(table, r);
            return;
        }
    }
    tbl_go_top(table);
    if (k > 1) tbl_skip(table, k - 1);
}

int32_t tbl_position(Table* table) {
    if (table->bof || table->eof) return 0;
    int32_t here = table->recno;
    IndexFile* x = controlling(table);
    if (x != nullptr && shows_everything(table) && locate_shortcuts) {
        if (int32_t k = ordinal_of_path(x, here)) return k;
        if (int32_t k = ordinal_find(x, here, dbf_reccount(table->file))) return k;
        tbl_goto(table, here);  // not in the index: come back to it
        return 0;
    }
    tbl_go_top(table);
    int32_t k = 1;
    while (table->recno != here || table->bof) {
        if (table->eof || k > walk_limit(table)) {  // not visible: come back to it
            tbl_goto(table, here);
            return 0;
        }
        tbl_skip(table, 1);
        ++k;
    }
    return k;
}

int32_t tbl_count(Table* table) {
    if (shows_everything(table)) return dbf_reccount(table->file);
    uint16_t bof = table->bof, eof = table->eof, order = table->order;
    int32_t recno = table->recno;
    // Each record in turn, as going to the top and skipping in record-number
    // order would stand on them; the pass leaves every index path alone.
    table->order = 0;
    table->bof = table->eof = 0;
    int32_t count = table->filter_peeks ? count_peeked(table) : count_each(table);
    table->bof = bof;
    table->eof = eof;
    table->recno = recno;
    table->order = order;
    return count;
}

// ---------------------------------------------------------------------------
// Searching

void tbl_seek(Table* table, const char* key, int length) {
    IndexFile* x = controlling(table);
    if (x == nullptr) return;
    KeyBuffer search = search_key(x, key, &length);
    place_or_after_last(table, ndx_find(x, search.data(), length));
    if (shows_everything(table)) return;
    tbl_settle(table, 1);
    if (!table->eof && ndx_compare(x, search.data(), length) != 0) place_or_after_last(table, 0);
}

int tbl_seek_near(Table* table, const char* key, int length) {
    IndexFile* x = controlling(table);
    if (x == nullptr) return 0;
    KeyBuffer search = search_key(x, key, &length);
    place_or_after_last(table, ndx_find_near(x, search.data(), length));
    if (!shows_everything(table)) tbl_settle(table, 1);
    if (table->eof) return 0;
    return ndx_compare(x, search.data(), length) == 0 ? 1 : 2;
}

int32_t tbl_seek_count(Table* table, const char* key, int length) {
    IndexFile* x = controlling(table);
    if (x == nullptr) return 0;
    KeyBuffer search = search_key(x, key, &length);
    place_or_after_last(table, ndx_find(x, search.data(), length));
    tbl_settle(table, 1);
    int32_t k = 0;
    while (!table->eof && k <= walk_limit(table) && ndx_compare(x, search.data(), length) == 0) {
        ++k;
        tbl_skip(table, 1);
    }
    return k;
}

// ---------------------------------------------------------------------------
// Changing records

void tbl_append(Table* table, const uint8_t* data) {
    if (!change_mark_begin(table)) return;
    TableFile* f = table->file;
    f->record[0] = ' ';
    std::memcpy(f->record + 1, data, data_length(f));
    append_buffer(table);
}

void tbl_append_buffer(Table* table) {
    if (!change_mark_begin(table)) return;
    table->file->record[0] = ' ';
    append_buffer(table);
}

void tbl_append_batch(Table* table, const uint8_t* data, int32_t count) {
    if (count <= 0 || !change_mark_begin(table)) return;
    dbf_append(table->file, data, count);
    tbl_reindex(table);
}

void tbl_update(Table* table, const uint8_t* data) {
    if (no_record(table)) return;
    if (!change_mark_begin(table)) return;
    update_record(table, data);
}

void tbl_update_buffer(Table* table) {
    if (no_record(table)) return;
    if (!change_mark_begin(table)) return;
    TableFile* f = table->file;
    Block copy(data_length(f));
    if (copy.bytes == nullptr) {
        db_error(DBE_NOMEM);
        return;
    }
    std::memcpy(copy.bytes, f->record + 1, data_length(f));
    update_record(table, copy.bytes);
}

void tbl_remove(Table* table) {
    if (no_record(table)) return;
    if (!change_mark_begin_removal(table)) return;
    Block moved(data_length(table->file));
    if (moved.bytes == nullptr) {
        db_error(DBE_NOMEM);
        return;
    }
    IndexFile* x = controlling(table);
    // The record that follows in the current order, while the path is on this one.
    int32_t next = x != nullptr ? ndx_next(x) : 0;
    remove_current(table, moved.bytes);
    int32_t count = dbf_reccount(table->file);
    if (x == nullptr) {
        if (table->recno > count) place_or_after_last(table, 0);
    } else if (next == 0) {
        table->eof = 1;
        x->current = nullptr;
    } else if (next <= count) {
        tbl_goto(table, next);
    }
}

void tbl_delete(Table* table) {
    if (no_record(table)) return;
    if (!change_mark_begin(table)) return;
    dbf_delete(table->file, table->recno);
    tbl_settle(table, 1);
}

void tbl_recall(Table* table) {
    if (no_record(table)) return;
    if (!change_mark_begin(table)) return;
    dbf_recall(table->file, table->recno);
}

int tbl_is_deleted(Table* table) {
    if (no_record(table)) return -1;
    return dbf_is_deleted(table->file, table->recno);
}

void tbl_reindex(Table* table) {
    if (!change_mark_begin(table)) return;
    ndx_build_all(table->file, &table->index[1], table->index_count);
    for (int k = 1; k <= table->index_count; ++k) locate_forget(table->index[k]);
    table->built_since_open = std::max(table->built_since_open, table->index_count);
    tbl_go_top(table);
}

void tbl_pack(Table* table) {
    if (!change_mark_begin(table)) return;
    dbf_pack(table->file);
    tbl_reindex(table);
}

void tbl_zap(Table* table) {
    if (!change_mark_begin(table)) return;
    dbf_zap(table->file);
    tbl_reindex(table);
}

void tbl_cut_back(Table* table, int32_t count) {
    TableFile* f = table->file;
    if (count < 0 || count >= dbf_reccount(f) || !change_mark_begin(table)) return;
    dbf_set_reccount(f, count);
    if (f->record_no > count) f->record_no = 0;
    f->dirty = true;
    dbf_commit(f);  // records before the count untouched: the header, the end mark, the cut
    for (int k = 1; k <= table->index_count; ++k) table->index[k]->current = nullptr;
    table->order = 0;  // the indexes still name the records given up
    tbl_go_top(table);
}

void tbl_copy_to(Table* from, Table* to) {
    if (!change_mark_begin(to)) return;
    dbf_copy(from->file, to->file);
    tbl_reindex(to);
}
