// The card store as the batch tool's commands meet it: opened beside the
// card file (moved aside and made anew when it cannot be read, said on
// standard error) and matched to the card file's records before a command
// relies on it. Needs the card file open (batch_open or batch_open_table).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "exchange/store.h"

// A store closed when it goes out of scope.
struct BatchStore {
    Store store;
    BatchStore() = default;
    BatchStore(const BatchStore&) = delete;
    BatchStore& operator=(const BatchStore&) = delete;
    ~BatchStore() { store_close(store); }
};

// The card file's records in record order, each field's text alone (the
// padding of other xBase software and the bytes after a NUL cleared); the
// table's order is left as record order.
std::vector<CardRecord> batch_records();
// A record's image as batch_records gives it: each field's text alone.
void batch_record_clean(CardRecord& card);

// Opens the store and matches the card file's records to it; match->uids
// holds the UID of each record in record order. False with the reason (the
// store closed). What was met on the way (a store moved aside) is said on
// standard error, or with `note` given, put there to be said later.
bool batch_store_open(Store& store, StoreMatch* match, std::string* why, std::string* note = nullptr);
// The same with the records read already (batch_records).
bool batch_store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why,
                       std::string* note = nullptr);
