// What is remembered of one table file's records (internal to the engine).
//
// Record images in blocks of consecutive records: a block is read from the
// file in one transfer the first time one of its records is wanted, and is
// kept in step with every record write (written through: the file gets each
// write exactly as without the cache, which only saves reads). A block holds
// its records from the first up to a count; every record it holds is what
// the file holds there, so a write that fails drops the block and a cut of
// the file drops the records after the cut.
//
// Files up to DBF_CACHE_BYTES_MAX of records are held whole; past it, blocks
// that far apart share a place and push each other out. A file held whole
// with at least DBF_CACHE_FILL_MIN of records is read in on a thread of its
// own (a few for a larger file) from the moment its cache is made, so that
// the first walk through it finds most of it in memory. Memory, threads and
// reads all go through engine_io; a block the background could not read is
// read by the engine as without it.
// Records asked for one after another bring the image TBL_PREFETCH_AHEAD
// records further into the processor's caches, so a pass in record order
// does not wait for memory at each record (tbl_prefetch does the same for
// other passes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/dbf_layout.h"

constexpr size_t DBF_CACHE_BYTES_MAX = size_t(64) << 20;
constexpr size_t DBF_CACHE_BLOCK_BYTES = size_t(64) << 10;  // records read at once, at most
constexpr size_t DBF_CACHE_FILL_MIN = size_t(1) << 20;
constexpr size_t DBF_CACHE_FILL_PART_MIN = size_t(4) << 20;  // records a thread reads in, at least
constexpr int DBF_CACHE_FILL_THREADS = 4;                    // at most

// The image of record n (1 <= n <= record count, flag byte first), read
// with its block when not held; valid until the next call that reads or
// writes the file. nullptr with *read_failed set when the file did not give
// the record, and with it clear when there is no memory for the block (the
// caller then reads the record itself).
const uint8_t* dbf_cache_record(TableFile* file, int32_t n, bool* read_failed);
// Record n's image when it is held, nullptr when not; *run is then how many
// records from n on lie one after another in the same memory (at least 1).
// Reads nothing and prefetches nothing: a pass over the records reads what
// it needs of each one.
const uint8_t* dbf_cache_held(const TableFile* file, int32_t n, int32_t* run);
// Brings `length` bytes into the processor's caches.
void dbf_cache_prefetch(const uint8_t* bytes, size_t length);
// The record buffer was just written as record n (written: completely).
void dbf_cache_wrote(TableFile* file, int32_t n, bool written);
// The file now ends after record `count`.
void dbf_cache_cut(TableFile* file, int32_t count);
// Forgets everything and gives the memory back.
void dbf_cache_clear(TableFile* file);
// Blocks taken over from the reading in the background so far, with records read there.
int32_t dbf_cache_filled_blocks(const TableFile* file);

// The host's side of the cache (dbf_cache_posix.cpp), the defaults of its
// members of engine_io (see EngineIo): room reserved, offered large pages
// and given back; a second handle on a file, a read at an offset; threads
// started and waited for; the processors online.
void* dbf_cache_map(size_t bytes);
void dbf_cache_map_large(void* room, size_t bytes);
void dbf_cache_unmap(void* room, size_t bytes);
int dbf_cache_duplicate(int fd);
long dbf_cache_read_at(int fd, void* bytes, size_t n, long offset);
EngineThread* dbf_cache_thread_start(void (*work)(void*), void* arg);
void dbf_cache_thread_join(EngineThread* thread);
int dbf_cache_processors();
