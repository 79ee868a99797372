// Opening and closing the card file for the batch tool (see card_store.h).
// Uses the engine, the card file's names and the application state.
#include "tools/orneka-cards/card_store.h"

#include <cstdint>

#include "app/app_state.h"
#include "cards/card_file.h"
#include "engine/engine.h"

namespace {

// The first engine error not yet reported; 0 means none.
uint16_t pending_code = 0;

// Keeps the first code only, since later errors are often just consequences of it.
void remember_error(uint16_t code) {
    if (pending_code == 0) pending_code = code;
}

const char* reason(uint16_t code) {
    switch (code) {
    case DBE_NOMEM: return "out of memory";
    case DBE_OPEN: return "cannot be opened";
    case DBE_CREATE: return "cannot be created";
    case DBE_TEMPFILE: return "the work files of the index build cannot be created";
    case DBE_READ: return "cannot be read (damaged, or not a card file)";
    case DBE_WRITE: return "cannot be written (disk full?)";
    case DBE_KEYEXPR: return "lacks the field of an index key (not a card file)";
    default: return "engine error";
    }
}

}  // namespace

// Asking also clears the code, so a failure is reported once and does not spill into the next
// command.
bool store_failed(std::string* why) {
    if (pending_code == 0) return false;
    *why = std::string(CARD_TABLE_FILE) + ": " + reason(pending_code) + " (engine code " +
        std::to_string(pending_code) + ")";
    pending_code = 0;
    return true;
}

bool store_open(std::string* why) {
    // Must come before tbl_open, so that a failure to open the table is already remembered.
    db_set_error_handler(remember_error);
    card_table = tbl_open(CARD_TABLE_FILE);
    if (card_table == nullptr) {
        if (!store_failed(why)) *why = std::string(CARD_TABLE_FILE) + ": cannot be opened";
        return false;
    }
    pending_code = 0;
    for (size_t order = 0; order < card_indexes.size(); ++order) {
        const CardIndex& ix = card_indexes[order];
        int number = tbl_open_index(card_table, ix.file);
        // Only an index that cannot be opened is built anew; any other error ends the opening. The
        // code is cleared first, or store_failed below would report the missing file even after a
        // successful build.
        if (number == 0 && pending_code == DBE_OPEN) {
            pending_code = 0;  // a missing index is built, as at start-up
            number = tbl_create_index(card_table, ix.file, ix.key, 0);
        }
        // A usable number is not enough: an error remembered during the call also fails the
        // opening.
        if (number == 0 || store_failed(why)) {
            if (why->empty()) *why = std::string(ix.file) + ": cannot be opened or built";
            // Closes the table and the indexes attached so far, so a failed opening leaves nothing
            // half open.
            tbl_close_all();
            card_table = nullptr;
            return false;
        }
        // Kept by position in card_indexes, so order_index[ORDER_NAME] below finds the engine's
        // number for that order.
        order_index[order] = static_cast<uint16_t>(number);
    }
    current_order = order_index[ORDER_NAME];
    tbl_set_order(card_table, current_order);
    return true;
}

bool store_close(std::string* why) {
    tbl_close_all();
    card_table = nullptr;
    // Asked after closing, so that errors from the final writes are included, along with any
    // earlier one not yet reported.
    return !store_failed(why);
}
