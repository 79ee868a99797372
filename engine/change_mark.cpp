// The change mark, and the order of writes and syncs of a save around it, in
// one place.
//
// The table file is the truth; its indexes are derived from it and can be
// built again from it at any time. A save therefore only has to keep the
// table whole, and to leave a sign whenever an index may disagree with it:
//
//  1. Before the first change after the table was opened (or after a clean
//     close cleared it), the change mark is set in the table's header and
//     made durable (change_mark_begin). It then stays set, on the disk and in
//     every header the flushes write, for as long as the table is open:
//     later saves do not wait for it again.
//  2. The change itself: records written in place or after the last one,
//     index pages changed in memory (or written at once when they cannot
//     be held).
//  3. The flush, table first: its records are made durable, then the header
//     that counts them is written (dbf.cpp), so the table never counts a
//     record it does not hold; a failed append leaves the header counting
//     only the records written whole.
//  4. Then each index: its changed pages, then its header page (which names
//     the root), written but not synced (ndx_flush_all_unsynced): while the
//     mark is on the disk, an index that lags behind its table is rebuilt at
//     the next start anyway, so its sync would buy nothing. A table flushed
//     without the mark set (one just created) syncs its header first, then
//     the indexes, their syncs issued together.
//  5. The mark is cleared at an orderly close (tbl_close, tbl_close_all),
//     when no error was reported since the first change after the last
//     complete flush, nor during the close, and, for a mark found set when
//     the table was opened, once every attached index has been built again
//     from the table since: the table's last changes and
//     every index are made durable first (the indexes' syncs issued
//     together, and beside the table's own, since the mark on the disk
//     covers them meanwhile), so a cleared mark never covers an index behind
//     its table.
//     The clear is not synced: should it be lost, the next start merely
//     rebuilds indexes that were in fact sound.
//
// A save thus waits for two syncs of the table: the records, then the
// header.
//
// A removal takes two writes of the table: the last record moves into the
// place of the one removed, and the count goes down by one (the file is cut
// only after the smaller count is durable). Between them the table would
// hold the last card twice and the removed one not at all, so the mark says
// which record is being replaced (change_mark_begin_removal) before either is
// written, and a table opened with that mark has its removal finished
// first: the last record's data is moved (again) and the count lowered.
// Only the data bytes move, as in the removal itself: the slot keeps its
// own flag byte, so the end mark that the smaller count puts on the last
// record's flag byte, should it reach the disk before that header does,
// never travels into the slot. The cut of the file after the smaller count
// is synced before the mark is cleared, so a cleared mark never leaves a
// record after the counted ones for readers that read to the end.
//
// Whatever the moment of a crash, a kill or a power cut, the table holds
// every card whose save completed, plus the card being saved either whole
// or not at all (an appended record counts only once the header counting
// it is durable, and one left after the count is cut at the next flush of
// a table opened with the mark; a record rewritten in place is one write
// of its own; a removal is finished at the next opening); and wherever an
// index may lag behind, the mark is on the disk. The next start sees it
// (tbl_unclean) and rebuilds the indexes from the table. An engine error
// while changing leaves the mark set as well, so a change that stopped
// half-way is rebuilt too.
//
// Uses: engine.h; the table and index layers; side_by_side.h, and the
// host's threads through engine_io.
#include "engine/change_mark.h"

#include "engine/side_by_side.h"

#include <algorithm>

namespace {

// No error was reported since the mark was set, or since the first change
// after the last complete flush.
bool clean_since_mark(const TableFile* file) { return db_error_count == file->errors_at_mark; }

// A change begins: errors reported before it, after a complete flush, leave
// the table and its indexes in agreement and do not keep the mark.
void begin(TableFile* file) {
    if (file->settled) file->errors_at_mark = db_error_count;
    file->settled = false;
}

}  // namespace

int change_mark_begin(Table* table) {
    TableFile* file = table->file;
    begin(file);
    if (file->marked) return 1;
    return dbf_set_mark(file, 1);
}

int change_mark_begin_removal(Table* table) {
    TableFile* file = table->file;
    begin(file);
    // The mark names the record to be replaced by the last one the header
    // on the disk counts: changes not yet written go out first.
    if (file->dirty) dbf_commit(file);
    return dbf_mark_removal(file, table->recno);
}

int tbl_unclean(const Table* table) { return table->file->found_marked ? 1 : 0; }

void change_mark_finish_removal(Table* table) {
    TableFile* file = table->file;
    int32_t replaced = dbf_removal_pending(file);
    if (replaced == 0) return;
    int32_t last = dbf_reccount(file);
    if (replaced < last && !dbf_copy_data(file, last, replaced)) return;  // reported
    dbf_set_reccount(file, last - 1);
    file->record_no = 0;
    file->dirty = true;
    dbf_commit(file);
}

void tbl_flush(Table* table) {
    if (table == nullptr || table->file == nullptr) return;
    TableFile* file = table->file;
    const int count = std::min<int>(table->index_count, TBL_MAX_INDEXES);
    dbf_flush(file);
    if (file->marked)
        ndx_flush_all_unsynced(&table->index[1], count);
    else
        ndx_flush_all(&table->index[1], count);
    if (clean_since_mark(file)) file->settled = true;
}

namespace {

// The table's last changes made durable on a thread of its own.
struct HeldCommit {
    TableFile* file;
    DbHeldErrors errors;
};

void commit_apart(void* arg) {
    auto* job = static_cast<HeldCommit*>(arg);
    DbHeldErrors* outer = db_hold_errors(&job->errors);
    dbf_commit(job->file);
    db_hold_errors(outer);
}

// The indexes written, synced and closed, their reports held.
struct HeldClose {
    IndexFile* const* indexes;
    int count;
    DbHeldErrors errors;
};

void close_apart(void* arg) {
    auto* job = static_cast<HeldClose*>(arg);
    DbHeldErrors* outer = db_hold_errors(&job->errors);
    ndx_close_all(job->indexes, job->count);
    db_hold_errors(outer);
}

// Under the mark on the disk, which covers an index that gets ahead of its
// table, the table's last changes are made durable while the indexes are
// written and synced, side by side (through the host's own functions: a
// stand-in a test put in place may count calls, and is not made for
// threads); the reports follow, the table's first, as one after the other
// makes them. False when it is not to be done so.
bool close_side_by_side(TableFile* file, IndexFile* const* indexes, int count) {
    static const EngineIo host = engine_io_posix();
    if (!file->marked || count == 0 || engine_io.sync != host.sync || engine_io.write != host.write ||
        engine_io.seek != host.seek || engine_io.open != host.open)
        return false;
    HeldCommit commit{file, {}};
    HeldClose close{indexes, count, {}};
    const SideJob jobs[] = {{commit_apart, &commit}, {close_apart, &close}};
    side_by_side_run(jobs, 2);
    db_report_held(commit.errors);
    db_report_held(close.errors);
    return true;
}

}  // namespace

void change_mark_close(Table* table) {
    TableFile* file = table->file;
    const uint32_t errors_before = db_error_count;
    const bool agreed = file->settled || clean_since_mark(file);
    const int count = std::min<int>(table->index_count, TBL_MAX_INDEXES);
    if (!close_side_by_side(file, &table->index[1], count)) {
        dbf_commit(file);
        ndx_close_all(&table->index[1], count);
    }
    file->dirty = false;  // a failure was reported once; the close does not write again
    std::fill_n(&table->index[1], count, nullptr);
    // A mark found at the opening speaks of indexes this table has not
    // built again (a check, a table opened alone): it stays.
    const bool rebuilt = !file->found_marked || (count > 0 && table->built_since_open >= count);
    if (file->marked && agreed && rebuilt && db_error_count == errors_before) dbf_set_mark(file, 0);
    dbf_close(file);
    table->file = nullptr;
}
