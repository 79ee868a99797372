// The order of writes and syncs of a save, in one place.
//
// The table file is the truth; its indexes are derived from it and can be
// built again from it at any time. A save therefore only has to keep the
// table whole, and to leave a sign whenever an index may disagree with it:
//
//  1. Before the first change after a complete flush, the change mark is
//     set in the table's header and made durable (tbl_begin_change).
//  2. The change itself: records written in place or after the last one,
//     index pages changed in memory (or written at once when they cannot
//     be held).
//  3. The flush, table first: its records are made durable, then the header
//     that counts them is written and made durable (dbf.cpp), so the table
//     never counts a record it does not hold; a failed append leaves the
//     header counting only the records written whole.
//  4. Then each index: its changed pages, then its header page (which names
//     the root), then a sync.
//  5. Only when every step reported no error is the mark cleared. The clear
//     is not synced: should it be lost, the next start merely rebuilds
//     indexes that were in fact sound.
//
// A removal takes two writes of the table: the last record moves into the
// place of the one removed, and the count goes down by one (the file is cut
// only after the smaller count is durable). Between them the table would
// hold the last card twice and the removed one not at all, so the mark says
// which record is being replaced (tbl_begin_removal) before either is
// written, and a table opened with that mark has its removal finished
// first: the last record is moved (again) and the count lowered.
//
// Whatever the moment of a crash, a kill or a power cut, the table holds
// every card whose save completed, plus the card being saved either whole
// or not at all (an appended record counts only after step 3; a record
// rewritten in place is one write of its own; a removal is finished at the
// next opening); and wherever an index may
// lag behind, the mark is on the disk. The next start sees it (tbl_unclean)
// and rebuilds the indexes from the table. An engine error while changing
// leaves the mark set as well, so a change that stopped half-way is
// rebuilt too.
//
// Uses: engine.h; the table and index layers.
#include "engine/save_order.h"

#include <algorithm>

namespace {

// No error was reported since the mark was set.
bool clean_since_mark(const TableFile* file) { return db_error_count == file->errors_at_mark; }

void clear_mark_if_clean(TableFile* file) {
    if (file->marked && clean_since_mark(file)) dbf_set_mark(file, 0);
}

}  // namespace

int tbl_begin_change(Table* table) {
    TableFile* file = table->file;
    if (file->marked) return 1;
    return dbf_set_mark(file, 1);
}

int tbl_begin_removal(Table* table) { return dbf_mark_removal(table->file, table->recno); }

int tbl_unclean(const Table* table) { return table->file->found_marked ? 1 : 0; }

void save_finish_removal(Table* table) {
    TableFile* file = table->file;
    int32_t replaced = dbf_removal_pending(file);
    if (replaced == 0) return;
    int32_t last = dbf_reccount(file);
    if (replaced < last) {
        dbf_read(file, last);
        if (file->record_no != last) return;  // reported
        dbf_write(file, replaced);
    }
    dbf_set_reccount(file, last - 1);
    file->record_no = 0;
    file->dirty = true;
    dbf_commit(file);
}

void tbl_flush(Table* table) {
    if (table == nullptr || table->file == nullptr) return;
    dbf_flush(table->file);
    ndx_flush_all(&table->index[1], std::min<int>(table->index_count, TBL_MAX_INDEXES));
    clear_mark_if_clean(table->file);
}

void save_close_files(Table* table) {
    TableFile* file = table->file;
    dbf_commit(file);
    file->dirty = false;  // a failure was reported once; the close does not write again
    for (int k = 1; k <= table->index_count && k <= TBL_MAX_INDEXES; ++k) {
        ndx_close(table->index[k]);
        table->index[k] = nullptr;
    }
    clear_mark_if_clean(file);
    dbf_close(file);
    table->file = nullptr;
}
