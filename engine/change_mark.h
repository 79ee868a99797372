// The change mark: the sign in a table's header that its indexes may lag
// behind it, and the order of writes and syncs around it that keeps a table
// and its indexes recoverable (internal to the engine; see change_mark.cpp).
#pragma once

#include "engine/ndx.h"

// Writes and closes every file of a table that is leaving the list of open
// tables, in the order of a flush, clearing the mark when the table and its
// indexes agree (step 5), and frees the file handles.
void change_mark_close(Table* table);
// Finishes a removal that was under way when the table was last written
// (see change_mark_begin_removal); called as the table is opened.
void change_mark_finish_removal(Table* table);

// Sets the change mark before the table's first change (step 1);
// returns 0 (after a reported write error) when the mark cannot be set, and
// nothing is changed then.
int change_mark_begin(Table* table);
// The same before removing the current record: the mark also names the
// record being replaced, so that tbl_open can finish a removal that a crash
// interrupted.
int change_mark_begin_removal(Table* table);
