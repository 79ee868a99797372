// Opening the card indexes so that they agree with the table (see
// card_repair.h).
#include "cards/card_repair.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Engine errors while an index is checked: noted here, kept from the handler.
bool check_failed = false;
void note_check_error(uint16_t) { check_failed = true; }

// Runs check with the engine's errors held back; false when one was reported.
template <typename Check>
bool quietly(Check check) {
    ErrorHandler saved = db_error_handler();
    check_failed = false;
    db_set_error_handler(note_check_error);
    bool passed = check();
    db_set_error_handler(saved);
    return passed && !check_failed;
}

struct KeyFields {
    const FieldDesc* first = nullptr;
    int count = 0;
};

// The index is built on exactly the card field `key`, as a build would make it.
bool built_on(const TableFile* file, IndexFile* x, const char* key) {
    const FieldDesc* field = dbf_field(file, key);
    if (field == nullptr) return false;
    KeyFields named;
    auto visit = [](const FieldDesc& f, void* context) {
        auto* k = static_cast<KeyFields*>(context);
        if (k->count++ == 0) k->first = &f;
    };
    if (!ndx_key_fields(file, ndx_expression(x), visit, &named)) return false;
    return named.count == 1 && named.first == field && ndx_key_type(x) == NDX_KEY_CHAR &&
        ndx_key_length(x) == fd_len(*field) && !ndx_unique(x);
}

// One entry per record, every entry naming a record of the table; the walk
// also reads every page, so a page outside the file or on its own path
// shows as an error.
bool holds_every_record(IndexFile* x, int32_t records) {
    int32_t entries = 0;
    for (int32_t r = ndx_first(x); r != 0; r = ndx_next(x)) {
        if (r < 0 || r > records || ++entries > records) return false;
    }
    return entries == records;
}

bool trustworthy(Table* table, const CardIndex& ix) {
    return quietly([&] {
        IndexFile* x = ndx_open(ix.file);
        if (x == nullptr) return false;
        bool sound = built_on(table->file, x, ix.key) && holds_every_record(x, tbl_reccount(table));
        ndx_close(x);
        return sound;
    });
}

// Builds all four indexes at once (side by side); 0 when one could not be
// created, after attaching those before it.
int create_all_indexes(Table* table, CardRepair& out) {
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

bool card_table_missing() {
    // A name that leads nowhere (a dangling link) is missing as well; an error
    // other than "not found" (no permission to look) is not.
    std::error_code error;
    return std::filesystem::status(CARD_TABLE_FILE, error).type() == std::filesystem::file_type::not_found;
}

int card_repair_attach(Table* table, int create_all, CardRepair& out) {
    bool rebuild_all = create_all || tbl_unclean(table);
    out = CardRepair{};
    std::array<bool, CARD_INDEXES> trusted{};
    bool any_trusted = false;
    for (size_t order = 0; order < CARD_INDEXES && !rebuild_all; ++order) {
        trusted[order] = trustworthy(table, card_indexes[order]);
        any_trusted = any_trusted || trusted[order];
    }
    if (!(any_trusted ? attach_each(table, trusted, out) : create_all_indexes(table, out))) return 0;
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
