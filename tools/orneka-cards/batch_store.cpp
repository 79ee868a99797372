// The batch tool's opening and matching of the card store (batch_store.h).
#include "tools/orneka-cards/batch_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "engine/engine.h"

std::vector<CardRecord> batch_records() {
    tbl_set_order(card_table, 0);
    const int32_t count = tbl_reccount(card_table);
    const size_t stored = size_t(tbl_reclen(card_table) - 1);
    std::vector<CardRecord> records(static_cast<size_t>(count));
    // Every record by its number (record k at k - 1, deleted ones too), so
    // that a record number finds its UID; each field's text alone, the rest
    // zero: the blanks other xBase software pads a field with, and what an
    // edit left after a NUL, do not make a card another one.
    for (int32_t r = 1; r <= count; ++r) {
        tbl_goto(card_table, r);
        const uint8_t* data = tbl_peek(card_table);
        CardRecord& card = records[size_t(r - 1)];
        if (data != nullptr) std::memcpy(card.bytes.data(), data, std::min(stored, card.bytes.size()));
        batch_record_clean(card);
    }
    return records;
}

void batch_record_clean(CardRecord& card) {
    record_terminate(card);
    for (int f = 0; f < CARD_FIELDS; ++f) {
        const size_t size = card_field_size(card, CardField(f));
        std::memset(card.bytes.data() + card_layout[f].offset + size, 0, size_t(card_layout[f].length) - size);
    }
}

bool batch_store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why,
                       std::string* held_note) {
    std::string note;
    const bool opened = store_open(store, "", &note, why);
    // A store or folder this user may only read: the store as it is, its
    // UIDs used and nothing written.
    const bool read_only = opened ? !store_writable(store) : access(".", W_OK) != 0;
    if (read_only) {
        if (opened) store_close(store);
        if (!store_open_copy(store, "", why)) return false;
        note = "the card store cannot be written here: the UIDs it holds are used, a new card's is not kept";
    } else if (!opened) {
        return false;
    }
    if (held_note)
        *held_note = note;
    else if (!note.empty())
        std::fprintf(stderr, "orneka-cards: %s\n", note.c_str());
    if (store_match(store, records, match, why)) return true;
    store_close(store);
    return false;
}

bool batch_store_open(Store& store, StoreMatch* match, std::string* why, std::string* note) {
    return batch_store_match(store, batch_records(), match, why, note);
}
