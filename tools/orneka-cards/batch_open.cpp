// Opening and closing the card file for the batch tool (see batch_open.h).
// Uses the engine, the card file's lock and repairing open, and the
// application state.
#include "tools/orneka-cards/batch_open.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "cards/card_lock.h"
#include "cards/card_repair.h"
#include "engine/engine.h"

namespace {

uint16_t pending_code = 0;
bool reading_only = false;  // opened for reading under a shared lock

void remember_error(uint16_t code) {
    if (pending_code == 0) pending_code = code;
}

const char* reason(uint16_t code) {
    // Read only, the only writes tried are the mending of a card file that
    // needs it (an index built again, a save that was cut off finished);
    // once the table is open, a file that cannot be opened is an index
    // that cannot be made again.
    const bool mending = code == DBE_CREATE || code == DBE_TEMPFILE || code == DBE_WRITE ||
        (code == DBE_OPEN && card_table != nullptr);
    if (reading_only && mending)
        return "needs mending (its indexes built again), which its folder, read-only here, does not allow";
    switch (code) {
    case DBE_NOMEM: return "out of memory";
    case DBE_OPEN: return "cannot be opened";
    case DBE_CREATE: return "cannot be created";
    case DBE_TEMPFILE: return "the work files of the index build cannot be created";
    case DBE_READ: return "cannot be read (damaged, or not a card file)";
    case DBE_WRITE: return "cannot be written (disk full?)";
    case DBE_KEYEXPR: return "lacks the field of an index key (not a card file)";
    case DBE_REPLACED: return "was replaced by another file while open; nothing written into that one";
    default: return "engine error";
    }
}

}  // namespace

bool batch_failed(std::string* why) {
    if (pending_code == 0) return false;
    *why = std::string(CARD_TABLE_FILE) + ": " + reason(pending_code) + " (engine code " +
        std::to_string(pending_code) + ")";
    pending_code = 0;
    return true;
}

bool batch_failing() { return pending_code != 0; }

bool batch_cut_back(int32_t count) {
    std::string ignored;
    batch_failed(&ignored);  // the failure that led here is the caller's to tell
    if (card_table == nullptr && !batch_open_table(&ignored)) return false;
    tbl_cut_back(card_table, count);
    const bool cut = !batch_failing() && tbl_reccount(card_table) == count;
    if (cut && card_table->index_count > 0) tbl_reindex(card_table);  // a failure: left to the mark
    batch_close(&ignored);
    return cut;
}

namespace {

bool lock_result(int lock, std::string* why) {
    if (lock == CARD_LOCK_TAKEN) return true;
    *why = lock == CARD_LOCK_BUSY
        ? std::string(CARD_TABLE_FILE) + ": in use by another program (orneka or orneka-cards); nothing done"
        : std::string(CARD_TABLE_FILE) + ": the card file's lock cannot be taken: " + std::strerror(errno);
    return false;
}

}  // namespace

bool batch_read_only() {
    return ::access(".", W_OK) != 0 ||
        (::access(CARD_TABLE_FILE, F_OK) == 0 && ::access(CARD_TABLE_FILE, W_OK) != 0);
}

bool batch_lock(std::string* why) {
    if (batch_read_only()) {
        *why = std::string(CARD_TABLE_FILE) + ": the card file's folder is read-only here; nothing done";
        return false;
    }
    return lock_result(card_lock_take(), why);
}

bool batch_lock_for_reading(std::string* why) {
    if (!batch_read_only()) return lock_result(card_lock_take(), why);
    if (!lock_result(card_lock_take_shared(), why)) return false;
    engine_io = engine_io_posix_read_only();
    reading_only = true;
    return true;
}

void batch_unlock() {
    card_lock_release();
    if (reading_only) engine_io = engine_io_posix();
    reading_only = false;
}

namespace {

// The table opened with the lock held; the lock given back when it fails.
bool open_locked_table(std::string* why) {
    const bool missing = card_table_missing();
    card_table = missing ? nullptr : tbl_open(CARD_TABLE_FILE);
    if (card_table != nullptr) return true;
    if (!batch_failed(why))
        *why =
            std::string(CARD_TABLE_FILE) + (missing ? ": no card file in this folder" : ": cannot be opened");
    batch_unlock();
    return false;
}

}  // namespace

bool batch_open_table(std::string* why) {
    db_set_error_handler(remember_error);
    return batch_lock(why) && open_locked_table(why);
}

namespace {

// The indexes attached by `repair` taken as the card file's orders.
void take_orders(const CardRepair& repair) {
    order_index = repair.numbers;
    current_order = order_index[ORDER_NAME];
    tbl_set_order(card_table, current_order);
}

}  // namespace

bool batch_attach_indexes(std::string* why) {
    CardRepair repair;
    if (!card_repair_attach(card_table, 0, repair)) {
        if (!batch_failed(why)) *why = std::string(CARD_TABLE_FILE) + ": cannot be opened";
        tbl_close_all();
        card_table = nullptr;
        batch_unlock();
        return false;
    }
    // What the check of the indexes met is settled by now.
    pending_code = 0;
    for (int order = 0; order < CARD_INDEXES; ++order)
        if (repair.rebuilt & (1 << order))
            std::fprintf(stderr, "orneka-cards: %s built again from the table\n",
                         card_indexes[size_t(order)].file);
    take_orders(repair);
    return true;
}

bool batch_build_indexes(std::string* why) {
    CardRepair repair;
    if (!card_repair_build(card_table, repair)) {
        if (!batch_failed(why)) *why = std::string(CARD_TABLE_FILE) + ": the indexes cannot be built";
        return false;
    }
    take_orders(repair);
    return true;
}

bool batch_open(std::string* why) { return batch_open_table(why) && batch_attach_indexes(why); }

bool batch_open_for_reading(std::string* why) {
    db_set_error_handler(remember_error);
    return batch_lock_for_reading(why) && open_locked_table(why) && batch_attach_indexes(why);
}

bool batch_close(std::string* why) {
    tbl_close_all();
    card_table = nullptr;
    batch_unlock();
    return !batch_failed(why);
}
