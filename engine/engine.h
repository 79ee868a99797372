// The table engine: dBASE III table files (.DBF), NDX index files, positioning
// and index upkeep on an open table, index building by external sort, field
// text conversions and the engine's error codes.
//
// This is the engine's one public header. The engine uses only the C++
// standard library and reaches the file system through `engine_io`, so tests
// can put a failing stand-in in its place. It never prints and never exits:
// every failure is reported through db_error() and the operation returns its
// failure value (nullptr, 0, or nothing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Error codes and the error handler

enum : uint16_t {
    DBE_NOMEM = 1,     // out of memory
    DBE_CREATE = 2,    // the table file cannot be created
    DBE_OPEN = 3,      // the file cannot be opened
    DBE_INDEXES = 4,   // ten indexes are already attached
    DBE_TEMPFILE = 5,  // a work file of the external sort cannot be created
    DBE_NOFIELD = 6,   // no field of that name
    DBE_DUPKEY = 7,    // the key is already in a unique index
    DBE_RECNO = 8,     // record number outside 1 ... record count
    DBE_NOREC = 9,     // no current record (bof or eof set)
    DBE_STRUCT = 10,   // structure table lacks FIELD_NAME/TYPE/LEN/DEC
    DBE_READ = 11,     // short read, or a file that cannot be read as what it claims
    DBE_WRITE = 12,    // short write
    DBE_KEYEXPR = 13,  // bad index key expression
};

using ErrorHandler = void (*)(uint16_t code);

extern uint16_t db_errno;  // last code reported; 0 at start, never reset
// Codes reported other than DBE_OPEN (a file that is not there damages
// nothing); a table being changed keeps its change mark after any of them.
extern uint32_t db_error_count;
void db_set_error_handler(ErrorHandler handler);
ErrorHandler db_error_handler();  // the handler installed, or nullptr
void db_error(uint16_t code);

// ---------------------------------------------------------------------------
// Host access: every file operation and every allocation that may fail goes
// through this record. `engine_io_posix()` gives the default; tests replace
// members to fail the Nth call or write short.

// What open does with a file that does not exist: fail (0), create it and
// make its name durable (1), or create a work file that is removed before
// the operation that made it ends, whose name need not survive a power cut
// (ENGINE_OPEN_SCRATCH).
constexpr int ENGINE_OPEN_SCRATCH = 2;

struct EngineIo {
    int (*open)(const char* path, int create);  // read-write binary; fd or -1
    long (*read)(int fd, void* buf, size_t n);  // bytes read, or -1
    long (*write)(int fd, const void* buf, size_t n);
    long (*seek)(int fd, long offset);     // absolute; new offset or -1
    int (*truncate)(int fd, long length);  // 0 on success
    int (*sync)(int fd);                   // make the data durable; 0 on success
    int (*close)(int fd);
    int (*remove)(const char* path);
    int (*rename)(const char* from, const char* to);
    void* (*alloc)(size_t n);  // nullptr when memory is short
    void (*release)(void* p);
    void (*today)(int* year, int* month, int* day);  // local date: 1994, 1-12, 1-31
    long (*size)(int fd);                            // current length of the file, or -1
    // Makes each of count files durable as sync does, results[k] for fds[k],
    // with the syncs issued together so that the file system can commit them
    // as one.
    void (*sync_all)(const int* fds, int* results, int count);
};

extern EngineIo engine_io;
EngineIo engine_io_posix();

// ---------------------------------------------------------------------------
// Table file (DBF)

constexpr int DBF_PATH_MAX = 79;  // longest path kept in `name`
constexpr int DBF_HEADER_SIZE = 32;
constexpr int DBF_DESC_SIZE = 32;
constexpr int DBF_NAME_SIZE = 11;     // field name bytes, NUL-padded
constexpr uint8_t DBF_DELETED = '*';  // a record's flag byte when it is marked deleted

// One field descriptor, 32 bytes as on disk. Bytes 12-15 hold, in memory,
// the position of the field's data in the record buffer.
struct FieldDesc {
    std::array<uint8_t, DBF_DESC_SIZE> bytes;
};

inline const char* fd_name(const FieldDesc& d) { return reinterpret_cast<const char*>(d.bytes.data()); }
inline char fd_type(const FieldDesc& d) { return static_cast<char>(d.bytes[11]); }
inline uint32_t fd_pos(const FieldDesc& d) {
    return d.bytes[12] | (d.bytes[13] << 8) | (d.bytes[14] << 16) | (uint32_t(d.bytes[15]) << 24);
}
inline uint8_t fd_len(const FieldDesc& d) { return d.bytes[16]; }
inline uint8_t fd_dec(const FieldDesc& d) { return d.bytes[17]; }

// One entry of the field list given to table creation (14 bytes).
struct FieldSpec {
    char name[DBF_NAME_SIZE];  // NUL-padded to all 11 bytes
    char type;
    uint8_t length;
    uint8_t decimals;
};
static_assert(sizeof(FieldSpec) == 14);

struct DbfCache;  // record images read from the file or written to it
struct DbfTail;   // records appended and held back, to reach the file together

struct TableFile {
    char name[DBF_PATH_MAX + 1];
    int fd;
    std::array<uint8_t, DBF_HEADER_SIZE> header;
    FieldDesc* fields;
    uint16_t field_count;
    uint8_t* record;    // record-length bytes, deletion flag first, then the end mark
    int32_t record_no;  // record held in `record`, 0 when none
    bool dirty;
    bool blanked;  // `record` was blanked by tbl_blank and not refilled since
    // The change mark (see save_order.cpp): set in the file's header while
    // its indexes may lag behind it; found set when the file was opened.
    bool marked;
    bool found_marked;
    uint32_t errors_at_mark;  // db_error_count when the mark was set
    bool settled;             // the last flush was complete and nothing changed since
    DbfCache* cache;          // blocks of records as the file holds them, or nullptr
    DbfTail* tail;            // appended records not yet written, or nullptr
};

// Header fields, read from and written to `header`.
int32_t dbf_reccount(const TableFile* file);
void dbf_set_reccount(TableFile* file, int32_t count);
uint16_t dbf_header_len(const TableFile* file);
uint16_t dbf_record_len(const TableFile* file);

// Opening checks the header against the descriptors and the file size; a
// file that does not hold what its header says is reported as 11.
TableFile* dbf_open(const char* path);
TableFile* dbf_create(const char* path, const FieldSpec* specs, int count);
void dbf_close(TableFile* file);
void dbf_flush(TableFile* file);
// Writes what changed (records first, then the header counting them) and
// makes it durable, keeping the file open.
void dbf_commit(TableFile* file);
// Sets (on, made durable before returning) or clears the change mark in the
// header; 0 after a reported write failure.
int dbf_set_mark(TableFile* file, int on);
// Sets the mark of a removal of record n (the last record is to take its
// place), made durable; the flush writing the smaller count ends it.
int dbf_mark_removal(TableFile* file, int32_t n);
// The record a removal was replacing when the file was last written, or 0.
int32_t dbf_removal_pending(const TableFile* file);
void dbf_read(TableFile* file, int32_t n);
// Record n as stored (flag byte first) without loading the record buffer:
// the buffer itself when it holds record n, else the cached image. Valid
// until the next call that reads or writes the file; nullptr after an error
// (8, 11).
const uint8_t* dbf_peek(TableFile* file, int32_t n);
// Records n, n + 1, ... as dbf_peek gives them, as far as they are held
// without reading: record n's bytes, and in *run how many records from n on
// follow them in memory a record length apart (at least 1); nullptr when
// record n is not held. Reads and reports nothing; valid as dbf_peek's.
const uint8_t* dbf_peek_held(const TableFile* file, int32_t n, int32_t* run);
// Brings `length` bytes at `bytes` (a record image that dbf_peek_held gave)
// into the processor's caches; a pass over records does so for the record
// DBF_PREFETCH_AHEAD records ahead, so that it does not wait for memory at
// each record.
void dbf_prefetch(const uint8_t* bytes, size_t length);
constexpr int32_t DBF_PREFETCH_AHEAD = 8;
void dbf_write(TableFile* file, int32_t n);
// Appends count records after the last one, their data bytes (record length
// - 1 each, the flag byte left out) back to back in data; many at a write.
void dbf_append(TableFile* file, const uint8_t* data, int32_t count);
void dbf_delete(TableFile* file, int32_t n);
void dbf_recall(TableFile* file, int32_t n);
int dbf_is_deleted(TableFile* file, int32_t n);
void dbf_pack(TableFile* file);
void dbf_zap(TableFile* file);
void dbf_copy(TableFile* from, TableFile* to);
const FieldDesc* dbf_field(const TableFile* file, const char* name);
// Copies a field name (at most 10 bytes, upper-casing a-z, never splitting
// a double-byte character) into the 11 NUL-padded name bytes at `to`.
void dbf_copy_name(uint8_t* to, const char* from);

// Conversions of field text to numbers.
double fld_to_double(const uint8_t* text, int length);
int32_t fld_to_long(const uint8_t* text, int length);
int16_t fld_to_int(const uint8_t* text, int length);

// ---------------------------------------------------------------------------
// Index file (NDX)

constexpr int NDX_PAGE_SIZE = 512;
constexpr int NDX_PAGE_SLACK = 104;  // room for one entry more than M while splitting
constexpr int NDX_EXPR_MAX = 99;
constexpr int NDX_KEY_MAX = 112;

enum : uint16_t { NDX_KEY_CHAR = 0, NDX_KEY_NUMERIC = 1, NDX_KEY_INTEGER = 2 };

// One level buffer of the path through the tree.
struct IndexPage {
    std::array<uint8_t, NDX_PAGE_SIZE + NDX_PAGE_SLACK> data;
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
    NdxKeyPlan* key_plan;  // or nullptr (key_plan.h)
};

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

// ---------------------------------------------------------------------------
// External sort and index build

struct SortRun {
    uint32_t count;
    uint32_t offset;
};

void ndx_build(TableFile* file, IndexFile* index);
void ndx_load(IndexFile* index, int work_fd, uint32_t count, int item_size);
// Bounded form of the in-place extension change: writes into out (size bytes).
// Returns 0 when the result does not fit.
int sort_work_name(char* out, size_t size, const char* path, const char* extension);
void dbf_sort(TableFile* file, const char* target, const char* field_name);

// ---------------------------------------------------------------------------
// Tables: the application's handle, navigation and index upkeep

constexpr int TBL_MAX_INDEXES = 10;

struct Table;
// Called while the table stands on the candidate record, with the record
// in the record buffer; nonzero accepts it. It reads the record and never
// moves the table or changes records. A filter set by tbl_set_peek_filter
// reads the candidate only through tbl_peek, so the record is not loaded
// into the buffer for it.
using FilterFn = int (*)(Table* table);
// A peek filter's count over record images held one after another: how
// many of the `count` images from `first` on (each `stride` bytes after the
// one before, flag byte first) the filter accepts, reading only them.
using FilterCountFn = int32_t (*)(const uint8_t* first, int32_t count, size_t stride);

struct Table {
    TableFile* file;
    std::array<IndexFile*, TBL_MAX_INDEXES + 1> index;  // slot 0 always empty
    uint16_t order;                                     // controlling index, 0 = record-number order
    uint16_t index_count;
    int32_t recno;
    uint16_t bof, eof;
    FilterFn filter;
    bool hide_deleted;           // records marked '*' are skipped (tbl_set_deleted)
    bool filter_peeks;           // the filter reads the candidate through tbl_peek only
    FilterCountFn filter_count;  // the peek filter's counter, or nullptr
    // The candidate's stored bytes (flag byte first) while a count hands
    // them to a peek filter, else nullptr.
    const uint8_t* candidate;
    Table* next;  // list of open tables, newest first
};

Table* tbl_open(const char* path);
Table* tbl_create(const char* path, const FieldSpec* specs, int count);
Table* tbl_create_from(const char* path, const char* structure_path);
void tbl_close(Table* table);
void tbl_close_all();
void tbl_flush(Table* table);
void tbl_flush_all();
// Crash safety (save_order.cpp). The table is the truth and its indexes are
// derived from it: before its first change the table is marked, and the
// mark stays set while the table is open; an orderly close clears it when
// the table and every attached index were flushed without an error since
// the first change after the last complete flush. tbl_begin_change returns 0 (after a
// reported write error) when the mark cannot be set; nothing is changed then.
int tbl_begin_change(Table* table);
// The same before removing the current record; tbl_open finishes a removal
// that a crash interrupted.
int tbl_begin_removal(Table* table);
// 1 when the table was opened with the mark set: an earlier user ended while
// changing it, so its indexes cannot be trusted and are to be rebuilt.
int tbl_unclean(const Table* table);
// Copies the current record's data bytes (after the flag byte) into out,
// at most out_size of them; the rest of out is zero-filled.
void tbl_read(Table* table, uint8_t* out, size_t out_size);
// The current record's data bytes (tbl_reclen - 1 of them) as tbl_read
// would copy them, without a copy; valid until the next engine call that
// reads, writes or moves. nullptr after an error (9, 8, 11).
const uint8_t* tbl_peek(Table* table);
void tbl_blank(Table* table);
void tbl_load(Table* table);
// C, D, L: text without trailing blanks, NUL-ended within out_size;
// I: int32_t, N: double, stored only when out_size holds them.
char tbl_get_field(Table* table, const char* name, void* out, size_t out_size);
// Loads the current record first unless the buffer was blanked by tbl_blank.
void tbl_put_field(Table* table, const char* name, const void* value);

int32_t tbl_reccount(const Table* table);
int tbl_bof(const Table* table);
int tbl_eof(const Table* table);
int32_t tbl_recno(const Table* table);
int tbl_reclen(const Table* table);
TableFile* tbl_file(Table* table);
const FieldDesc* tbl_field(const Table* table, int k);
IndexFile* tbl_index(const Table* table, int k);
Table* tbl_list_head();  // newest open table, nullptr when none

// Indexes and order.
int tbl_open_index(Table* table, const char* path);
int tbl_create_index(Table* table, const char* path, const char* expression, int unique);
// tbl_create_index of each of count indexes in turn, stopping at the first
// that cannot be created (or attached); numbers[k] gets each one's number.
// The same files, reports and order as those calls, with the builds side by
// side. Returns how many were attached.
int tbl_create_indexes(Table* table, const char* const* paths, const char* const* expressions, int count,
                       int unique, int* numbers);
void tbl_set_order(Table* table, int n);
void tbl_set_filter(Table* table, FilterFn filter);
void tbl_set_peek_filter(Table* table, FilterFn filter);
// A peek filter with a counter that accepts the records it accepts: a count
// hands the counter the records held in memory, a run at a time.
void tbl_set_counted_filter(Table* table, FilterFn filter, FilterCountFn counter);
void tbl_set_deleted(Table* table, int on);

// Moving.
void tbl_step(Table* table, int32_t n);
void tbl_settle(Table* table, int direction);
void tbl_go_top(Table* table);
void tbl_go_bottom(Table* table);
void tbl_skip(Table* table, int32_t n);
void tbl_goto(Table* table, int32_t r);
void tbl_go_position(Table* table, int32_t k);
int32_t tbl_position(Table* table);
int32_t tbl_count(Table* table);

// Searching (key given as text with its length).
void tbl_seek(Table* table, const char* key, int length);
int tbl_seek_near(Table* table, const char* key, int length);
int32_t tbl_seek_count(Table* table, const char* key, int length);

// Changing records.
void tbl_append(Table* table, const uint8_t* data);
void tbl_append_buffer(Table* table);
// Appends count records (data bytes back to back, as tbl_append takes one)
// with few writes, then builds every attached index again from the table:
// for a batch as large as the table, cheaper than keeping each index in step
// record by record. The change mark covers the whole batch.
void tbl_append_batch(Table* table, const uint8_t* data, int32_t count);
void tbl_update(Table* table, const uint8_t* data);
void tbl_update_buffer(Table* table);
void tbl_remove(Table* table);
void tbl_delete(Table* table);
void tbl_recall(Table* table);
int tbl_is_deleted(Table* table);
void tbl_reindex(Table* table);
void tbl_pack(Table* table);
void tbl_zap(Table* table);
void tbl_copy_to(Table* from, Table* to);
