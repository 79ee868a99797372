// The table engine: dBASE III table files (.DBF) with NDX index files, as the
// rest of the program sees them: tables opened, moved on, searched, changed
// and indexed; field descriptions; the error codes and the error handler;
// the host access record; the check of an index file.
//
// This is the engine's one public header: code outside engine/ includes no
// other. The files' layouts and the layers below the table (dbf.h, ndx.h,
// sort.h, convert.h, table.h, change_mark.h and the caches) are the engine's
// own. The engine uses only the C++ standard library and reaches the host
// through `engine_io`, so tests can put a failing stand-in in its place. It
// never prints and never exits: every failure is reported through db_error()
// and the operation returns its failure value (nullptr, 0, or nothing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    DBE_REPLACED = 14, // the file found under the table's name is not the one opened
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
// members to fail the Nth call or write short. The read cache of an open
// table keeps the members in place when it was made (its threads call
// read_at) until the table is closed, so a stand-in must outlive the tables
// opened under it.

// What open does with a file that does not exist: fail (0), create it and
// make its name durable (1), or create a work file that is removed before
// the operation that made it ends, whose name need not survive a power cut
// (ENGINE_OPEN_SCRATCH).
constexpr int ENGINE_OPEN_SCRATCH = 2;

struct EngineThread;  // a thread of the host's

// Which file an open handle reaches: its device and its inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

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
    // The table read cache's memory: n bytes reserved at once and given as
    // they are first written (nullptr when refused), offered large pages (a
    // request the host may ignore), and given back.
    void* (*map)(size_t n);
    void (*map_large)(void* p, size_t n);
    void (*unmap)(void* p, size_t n);
    // The read cache's reading in the background: a second handle on an open
    // file (-1 when refused; closed with close), and a read of n bytes at an
    // offset that leaves the handle's position alone (bytes read, fewer only
    // at the end of the file, or -1), which the cache's threads call, several
    // at once.
    int (*duplicate)(int fd);
    long (*read_at)(int fd, void* buf, size_t n, long offset);
    // A thread running work(arg), nullptr when none could be made; waited
    // for and freed by thread_join. processors: how many are online, >= 1.
    EngineThread* (*thread_start)(void (*work)(void*), void* arg);
    void (*thread_join)(EngineThread* thread);
    int (*processors)();
    int (*identify)(int fd, FileIdentity* out);  // 0 on success
    // Room on the disk for n bytes of the file from offset, its length left
    // as it is, so that writing them later cannot find the disk full; 0 when
    // the room is had, -1 when not (no space, or a file system that cannot).
    int (*reserve)(int fd, long offset, long n);
};

extern EngineIo engine_io;
EngineIo engine_io_posix();
// The same for a card file that may only be read: files opened for reading;
// every create, write, cut, removal and rename fails.
EngineIo engine_io_posix_read_only();

// ---------------------------------------------------------------------------
// Field descriptions

constexpr int DBF_DESC_SIZE = 32;
constexpr int DBF_NAME_SIZE = 11;  // field name bytes, NUL-padded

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


// ---------------------------------------------------------------------------
// Tables: the application's handle, navigation and index upkeep

constexpr int TBL_MAX_INDEXES = 10;

struct TableFile;  // the table's file (dbf.h)
struct IndexFile;  // an attached index's file (ndx.h)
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
    // Indexes built from the table since it was opened (tbl_create_index,
    // tbl_reindex): a table opened with the change mark keeps it until its
    // attached indexes have all been built again.
    uint16_t built_since_open;
    Table* next;  // list of open tables, newest first
};

Table* tbl_open(const char* path);
Table* tbl_create(const char* path, const FieldSpec* specs, int count);
Table* tbl_create_from(const char* path, const char* structure_path);
void tbl_close(Table* table);
void tbl_close_all();
void tbl_flush(Table* table);
void tbl_flush_all();
// Crash safety (change_mark.cpp). The table is the truth and its indexes
// are derived from it: before its first change the table is marked, and the
// mark stays set while the table is open; an orderly close clears it when
// the table and every attached index were flushed without an error since
// the first change after the last complete flush. A change whose mark cannot
// be set (a reported write error) changes nothing; tbl_open finishes a
// removal that a crash interrupted.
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
const FieldDesc* tbl_field(const Table* table, int k);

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
// Brings `length` bytes at `bytes` (a record image a counter was handed)
// into the processor's caches; a pass over records does so for the record
// TBL_PREFETCH_AHEAD records ahead, so that it does not wait for memory at
// each record.
void tbl_prefetch(const uint8_t* bytes, size_t length);
constexpr int32_t TBL_PREFETCH_AHEAD = 8;

// Moving.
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
// Gives up every record after the first count (the records an import added
// before it failed): the table is cut back to them, its header rewritten
// and made durable; the attached indexes are not touched (rebuild them, or
// leave them to the change mark, which stays set after the failure).
void tbl_cut_back(Table* table, int32_t count);

// ---------------------------------------------------------------------------
// Checking an index file (ndx_check.cpp)

enum : int { INDEX_CHECK_SOUND = 0, INDEX_CHECK_BROKEN = 1, INDEX_CHECK_UNREADABLE = 2 };

struct IndexCheck {
    int status = INDEX_CHECK_SOUND;
    uint32_t entries = 0;               // leaf entries reached from the root
    uint32_t pages = 0;                 // tree pages reached from the root
    int depth = 0;                      // levels from the root to the leaves
    std::vector<std::string> problems;  // one line each, empty when sound
};

// Reads the index at index_path page by page from the root, independently of
// the tree code that writes it, and lists every broken invariant. With
// table_path (may be nullptr), also checks that every record of that table is
// in the index exactly once, under the key its fields give, and that no entry
// names a record beyond the table.
IndexCheck tbl_check_index_file(const char* index_path, const char* table_path);

// tbl_check_index of count indexes of the open table (past 15, one by one):
// trusted[k] for paths[k] on field_names[k], with the same results. The
// records are read once for all of them, and the trees walked and their
// keys compared side by side; a record that cannot be read sends every
// check back to tbl_check_index one after another, which reports it.
void tbl_check_indexes(Table* table, const char* const* paths, const char* const* field_names, int count,
                       int* trusted);

// Every record of the open table in memory at once, for a pass over the
// whole table on several threads: (*images)[r - 1] is record r as
// tbl_peek_run gives it. Valid until the next engine call that reads,
// writes or moves. False, reporting nothing, when the table is larger than
// the engine holds whole or a record cannot be read now (read it then
// through tbl_peek_run, which reports it).
bool tbl_records_held(Table* table, std::vector<const uint8_t*>* images);

// Records n, n + 1, ... of the open table as stored (flag byte first,
// tbl_reclen bytes apart), read with their block when not in memory:
// record n's image, and in *run how many records from n on follow it (at
// least 1). The check below and a pass over the whole table read them so,
// a block at a time. Valid until the next engine call that reads, writes
// or moves; nullptr after an error (8, 11).
const uint8_t* tbl_peek_run(Table* table, int32_t n, int32_t* run);

// 1 when the index at path can be attached to the open table as it is: its
// file reads as a sound tree, its key is the one field `field_name`, of type
// C at that field's length, with duplicates allowed, and it holds one entry
// for each record of the table, each naming another one of them and holding
// that record's key. Reports nothing about the index; a record of the table
// that cannot be read is reported (11).
int tbl_check_index(Table* table, const char* path, const char* field_name);
