// Opening the card indexes so that they agree with the table (see
// card_repair.h).
#include "cards/card_repair.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

bool card_table_missing() {
    // A name that leads nowhere (a dangling link) is missing as well; an error
    // other than "not found" (no permission to look) is not.
    std::error_code error;
    return std::filesystem::status(CARD_TABLE_FILE, error).type() == std::filesystem::file_type::not_found;
}

namespace {

// Builds all four indexes at once (side by side), writing nothing of the
// table; 0 when one could not be created, after attaching those before it.
int build_all_indexes(Table* table, CardRepair& out) {
    std::array<const char*, CARD_INDEXES> files{}, keys{};
    std::array<int, CARD_INDEXES> numbers{};
    for (size_t k = 0; k < CARD_INDEXES; ++k) {
        files[k] = card_indexes[k].file;
        keys[k] = card_indexes[k].key;
    }
    int made = tbl_create_indexes(table, files.data(), keys.data(), CARD_INDEXES, 0, numbers.data());
    for (int k = 0; k < made; ++k) out.numbers[size_t(k)] = uint16_t(numbers[size_t(k)]);
    out.rebuilt = (1 << std::min(made + 1, int(CARD_INDEXES))) - 1;
    if (made == CARD_INDEXES) return 1;
    out.failed = made;
    return 0;
}

// The same, the indexes built before a failure flushed.
int create_all_indexes(Table* table, CardRepair& out) {
    if (build_all_indexes(table, out)) return 1;
    tbl_flush(table);
    return 0;
}

// Attaches each index in turn: opened when trusted, built otherwise.
int attach_each(Table* table, const std::array<bool, CARD_INDEXES>& trusted, CardRepair& out) {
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
    return 1;
}

}  // namespace

int card_repair_attach(Table* table, int create_all, CardRepair& out) {
    bool rebuild_all = create_all || tbl_unclean(table);
    out = CardRepair{};
    // Every index is checked before the first is built: what a check meets
    // (an unreadable file) is then reported before the build sets the
    // change mark, and does not keep it set after an orderly end. When none
    // can be trusted, all four are built at once.
    std::array<bool, CARD_INDEXES> trusted{};
    bool any_trusted = false;
    if (!rebuild_all) {
        std::array<const char*, CARD_INDEXES> files{}, keys{};
        std::array<int, CARD_INDEXES> checked{};
        for (size_t k = 0; k < CARD_INDEXES; ++k) {
            files[k] = card_indexes[k].file;
            keys[k] = card_indexes[k].key;
        }
        tbl_check_indexes(table, files.data(), keys.data(), CARD_INDEXES, checked.data());
        for (size_t k = 0; k < CARD_INDEXES; ++k) {
            trusted[k] = checked[k] != 0;
            any_trusted = any_trusted || trusted[k];
        }
    }
    if (!(any_trusted ? attach_each(table, trusted, out) : create_all_indexes(table, out))) return 0;
    // A new index is complete on disk only once its header is written; the
    // program may be ended without an orderly close (a killed process). The
    // flush also clears the change mark of an unclean end.
    if (out.rebuilt != 0) tbl_flush(table);
    return 1;
}

int card_repair_build(Table* table, CardRepair& out) {
    out = CardRepair{};
    return build_all_indexes(table, out);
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
