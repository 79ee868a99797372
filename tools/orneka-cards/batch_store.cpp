// The batch tool's opening and matching of the card store (batch_store.h).
#include "tools/orneka-cards/batch_store.h"

#include <cstdio>

#include "app/app_state.h"
#include "engine/engine.h"

std::vector<CardRecord> batch_records() {
    tbl_set_order(card_table, 0);
    std::vector<CardRecord> records;
    records.reserve(size_t(tbl_reccount(card_table)));
    tbl_go_position(card_table, 1);
    while (!tbl_eof(card_table)) {
        CardRecord& card = records.emplace_back();
        tbl_read(card_table, card_bytes(card), sizeof card.bytes);
        tbl_skip(card_table, 1);
    }
    return records;
}

bool batch_store_open(Store& store, StoreMatch* match, std::string* why) {
    std::string note;
    if (!store_open(store, "", &note, why)) return false;
    if (!note.empty()) std::fprintf(stderr, "orneka-cards: %s\n", note.c_str());
    if (store_match(store, batch_records(), match, why)) return true;
    store_close(store);
    return false;
}
