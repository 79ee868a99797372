// The record layer of a table file (internal to the engine, dbf.cpp): the
// open .DBF file (its layout in dbf_layout.h) read, written, packed and
// copied record by record below the table handle. Navigation, index upkeep,
// the sort and the engine's tests use it; the rest of the program sees only
// the table (engine.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dbf_layout.h"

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
// tbl_prefetch brings such images into the processor's caches.
const uint8_t* dbf_peek_held(const TableFile* file, int32_t n, int32_t* run);
void dbf_write(TableFile* file, int32_t n);
// Writes record from's data bytes (everything after the flag byte) into
// record to, which keeps its flag byte; false after a reported error.
bool dbf_copy_data(TableFile* file, int32_t from, int32_t to);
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

// Records held back. Records appended after the file's last one are held in memory and reach
// the file together: when the room for them is full, when a record is
// appended elsewhere, and at the latest at the flush, before the records
// are made durable and the header counting them is written. So the file's
// bytes after a flush, and what a flush makes durable, are those of one
// write per record. The engine's own record access (dbf_read, dbf_peek,
// dbf_peek_held) gives held records from memory; anything that reads the
// file itself writes them first (see dbf_write_held). Records are held only
// once the disk has room for all that may be held (engine_io.reserve), so a
// full disk is still met, and reported, by the append that finds it.
//
// Writes the held records that the record count still counts, the end mark
// after them when they are the last; false after reporting a write error
// (12). Nothing is held afterwards either way.
bool dbf_write_held(TableFile* file);
