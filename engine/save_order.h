// The order of writes and syncs that keeps a table and its indexes
// recoverable (internal to the engine; see save_order.cpp).
#pragma once

#include "engine/engine.h"

// Writes and closes every file of a table that is leaving the list of open
// tables, in the order of a flush, and frees the file handles.
void save_close_files(Table* table);
// Finishes a removal that was under way when the table was last written
// (see tbl_begin_removal); called as the table is opened.
void save_finish_removal(Table* table);
