// The layout of an open table file (internal to the engine): the handle the
// record layer (dbf.h) works on, which its record cache (dbf_cache.h) shares,
// and the header fields read from it. The field accessors are the record
// layer's, defined in dbf.cpp.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

constexpr int DBF_PATH_MAX = 79;  // longest path kept in `name`
constexpr int DBF_HEADER_SIZE = 32;
constexpr uint8_t DBF_DELETED = '*';  // a record's flag byte when it is marked deleted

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
    // The change mark (see change_mark.cpp): set in the file's header while
    // its indexes may lag behind it; found set when the file was opened.
    bool marked;
    bool found_marked;
    uint32_t errors_at_mark;  // db_error_count when the mark was set
    bool settled;             // the last flush was complete and nothing changed since
    bool cut_unsynced;        // the file was cut since its last sync
    DbfCache* cache;          // blocks of records as the file holds them, or nullptr
    DbfTail* tail;            // appended records not yet written, or nullptr (dbf.h)
    // The file first opened, and whether it is known: a reopen by `name`
    // that finds another file there (renamed over it) does not use it.
    FileIdentity identity;
    bool identified;
};

// Header fields, read from and written to `header`.
int32_t dbf_reccount(const TableFile* file);
void dbf_set_reccount(TableFile* file, int32_t count);
uint16_t dbf_header_len(const TableFile* file);
uint16_t dbf_record_len(const TableFile* file);
