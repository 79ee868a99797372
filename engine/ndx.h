// The index file (internal to the engine): the layout of an open .NDX file,
// its level buffers, and the tree operations (ndx.cpp) that the table's
// navigation and index upkeep are made of.
#pragma once

#include <array>
#include <cstdint>

#include "engine/dbf.h"
#include "engine/ndx_layout.h"

// Header fields.
uint32_t ndx_root(const IndexFile* index);
uint32_t ndx_next_free(const IndexFile* index);
uint16_t ndx_key_length(const IndexFile* index);
uint16_t ndx_max_entries(const IndexFile* index);
uint16_t ndx_key_type(const IndexFile* index);
uint16_t ndx_entry_size(const IndexFile* index);
int ndx_unique(const IndexFile* index);
const char* ndx_expression(const IndexFile* index);

IndexFile* ndx_open(const char* path);
IndexFile* ndx_create(const char* path, const char* expression, int unique);
void ndx_set_key(IndexFile* index, uint16_t type, uint16_t length);
void ndx_close(IndexFile* index);
// Closes each of count indexes as ndx_close does, their syncs issued
// together.
void ndx_close_all(IndexFile* const* indexes, int count);
void ndx_flush(IndexFile* index);
// Flushes each of count indexes as ndx_flush does, their syncs issued
// together.
void ndx_flush_all(IndexFile* const* indexes, int count);
// The same without the syncs: what each index holds is written and the file
// opened again, to be made durable by a later flush or the close. For a
// table whose change mark is on the disk, which covers an index that lags.
void ndx_flush_all_unsynced(IndexFile* const* indexes, int count);
IndexPage* ndx_fetch(IndexFile* index, uint32_t page);
IndexPage* ndx_new_page(IndexFile* index, uint32_t page);
void ndx_write_page(IndexFile* index, IndexPage* buffer);
int ndx_compare(const IndexFile* index, const void* search, int length);
int32_t ndx_find(IndexFile* index, const void* search, int length);
int32_t ndx_find_near(IndexFile* index, const void* search, int length);
int32_t ndx_first(IndexFile* index);
int32_t ndx_last(IndexFile* index);
int32_t ndx_next(IndexFile* index);
// The record of the entry k places after (k < 0: before) the current one
// on the current page; 0 when the page ends first or the entry points to a
// page. Reads nothing: a walk uses it to bring that record in ahead.
int32_t ndx_record_ahead(const IndexFile* index, int k);
int32_t ndx_prev(IndexFile* index);
int32_t ndx_count_equal(IndexFile* index, const void* search, int length);
void ndx_insert(IndexFile* index, const void* key, int32_t record);
// ndx_insert of keys[k] with the record into each of count indexes, which
// leaves every index and file as inserting into one after the other does;
// the descents of indexes without unique keys go side by side.
void ndx_insert_each(IndexFile* const* indexes, const uint8_t* const* keys, int count, int32_t record);
void ndx_delete(IndexFile* index);
int ndx_make_key(const TableFile* file, const uint8_t* index_header, uint8_t* out);
// Puts the path just after every entry whose key equals search (where
// ndx_insert adds an entry with that key) in one descent; ndx_prev from there
// gives the last of the equal keys. Returns 1 when the path is set, 0 after
// an error.
int32_t ndx_find_after(IndexFile* index, const void* search, int length);
// Calls visit for each field a key expression names, in order. Returns 0
// when a name is not a field of the table or the expression names none.
int ndx_key_fields(const TableFile* file, const char* expression,
                   void (*visit)(const FieldDesc& field, void* context), void* context);

// Key plans: an index key's fields looked up once. ndx_make_key finds the fields of the key expression by name for every key
// it builds. A plan holds what that finds (the key type and length, and
// each field's place in the record), so that keys of many records, or of
// the same index again and again, are built without the lookups; a key
// built from a plan is the one ndx_make_key builds (which itself builds
// through one).
struct KeyPlan {
    struct Part {
        uint32_t pos, len;
    };
    static constexpr int PARTS_MAX = NDX_EXPR_MAX / 2 + 1;  // names are separated
    std::array<Part, PARTS_MAX> parts{};
    int count = 0;
    uint16_t type = 0;
    int length = 0;       // key length, at most NDX_KEY_MAX
    bool builds = false;  // false: ndx_make_key builds no key for this table
};

// The plan of the index whose header is given, for records of `file`.
KeyPlan key_plan_of(const TableFile* file, const uint8_t* index_header);
// The key of a record image (flag byte first, the file's record length) as
// ndx_make_key builds it; returns 1, or 0 when the plan builds none.
int key_plan_build(const KeyPlan& plan, const uint8_t* record, uint8_t* out);
// ndx_make_key through a plan the index keeps (made at its first use, again
// after its key was set): the key of the record in file's record buffer.
int ndx_make_key_planned(const TableFile* file, IndexFile* index, uint8_t* out);
