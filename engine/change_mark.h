// The order of writes and syncs that keeps a table and its indexes
// recoverable (internal to the engine; see save_order.cpp).
#pragma once

#include "engine/table.h"

// Writes and closes every file of a table that is leaving the list of open
// tables, in the order of a flush, and frees the file handles.
void save_close_files(Table* table);
// Finishes a removal that was under way when the table was last written
// (see tbl_begin_removal); called as the table is opened.
void save_finish_removal(Table* table);

// Sets the change mark before the table's first change (step 1);
// returns 0 (after a reported write error) when the mark cannot be set, and
// nothing is changed then.
int tbl_begin_change(Table* table);
// The same before removing the current record: the mark also names the
// record being replaced, so that tbl_open can finish a removal that a crash
// interrupted.
int tbl_begin_removal(Table* table);
