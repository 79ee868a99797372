// Opening the card indexes so that they agree with the table (see
// card_repair.h).
#include "cards/card_repair.h"

#include <array>
#include <filesystem>
#include <system_error>

bool card_table_missing() {
    // A name that leads nowhere (a dangling link) is missing as well; an error
    // other than "not found" (no permission to look) is not.
    std::error_code error;
    return std::filesystem::status(CARD_TABLE_FILE, error).type() == std::filesystem::file_type::not_found;
}

int card_repair_attach(Table* table, int create_all, CardRepair& out) {
    bool rebuild_all = create_all || tbl_unclean(table);
    out = CardRepair{};
    // Every index is checked before the first is built: what a check meets
    // (an unreadable file) is then reported before the build sets the
    // change mark, and does not keep it set after an orderly end.
    std::array<bool, CARD_INDEXES> trusted{};
    for (int order = 0; order < CARD_INDEXES && !rebuild_all; ++order)
        trusted[size_t(order)] =
            tbl_check_index(table, card_indexes[size_t(order)].file, card_indexes[size_t(order)].key) != 0;
    for (int order = 0; order < CARD_INDEXES; ++order) {
        const CardIndex& ix = card_indexes[size_t(order)];
        int number = 0;
        if (trusted[size_t(order)]) number = tbl_open_index(table, ix.file);
        if (number == 0) {
            number = tbl_create_index(table, ix.file, ix.key, 0);
            out.rebuilt |= 1 << order;
        }
        if (number == 0) {
            out.failed = order;
            if (out.rebuilt != 0) tbl_flush(table);
            return 0;
        }
        out.numbers[size_t(order)] = uint16_t(number);
    }
    // A new index is complete on disk only once its header is written; the
    // program may be ended without an orderly close (a killed process). The
    // flush also clears the change mark of an unclean end.
    if (out.rebuilt != 0) tbl_flush(table);
    return 1;
}

Table* card_repair_open(CardRepair& out, int* result) {
    out = CardRepair{};
    if (card_table_missing()) {
        *result = CARD_REPAIR_MISSING;
        return nullptr;
    }
    Table* table = tbl_open(CARD_TABLE_FILE);
    if (table != nullptr && card_repair_attach(table, 0, out)) {
        *result = CARD_REPAIR_READY;
        return table;
    }
    if (table != nullptr) tbl_close(table);
    *result = CARD_REPAIR_FAILED;
    return nullptr;
}
