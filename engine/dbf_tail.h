// The records a table file holds back (internal to the engine).
//
// Records appended after the file's last one are held in memory and reach
// the file together: when the room for them is full, when a record is
// appended elsewhere, and at the latest at the flush, before the records
// are made durable and the header counting them is written. So the file's
// bytes after a flush, and what a flush makes durable, are those of one
// write per record. The engine's own record access (dbf_read, dbf_peek,
// dbf_peek_held) gives held records from memory; anything that reads the
// file itself writes them first.
#pragma once

#include "engine/engine.h"

// Writes the held records that the record count still counts, the end mark
// after them when they are the last; false after reporting a write error
// (12). Nothing is held afterwards either way.
bool dbf_write_held(TableFile* file);
