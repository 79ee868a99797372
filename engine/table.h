// The table handle's inside (internal to the engine): the calls that the
// engine's own modules and its tests use on a Table beside those of
// engine.h, and the layers a table is made of.
#pragma once

#include <cstdint>

#include "engine/convert.h"
#include "engine/dbf.h"
#include "engine/engine.h"
#include "engine/ndx.h"
#include "engine/sort.h"

// The table's file, and its k-th attached index (nullptr when none).
TableFile* tbl_file(Table* table);
IndexFile* tbl_index(const Table* table, int k);
Table* tbl_list_head();  // newest open table, nullptr when none
// Loads the current record into the record buffer.
void tbl_load(Table* table);

// Raw steps in the controlling order, and settling on a visible record
// (one the filter and the hide-deleted switch let through) in a direction.
void tbl_step(Table* table, int32_t n);
void tbl_settle(Table* table, int direction);
