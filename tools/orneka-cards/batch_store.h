// The card store as the batch tool's commands meet it: opened beside the
// card file (moved aside and made anew when it cannot be read, said on
// standard error) and matched to the card file's records before a command
// relies on it. Needs the card file open (batch_open or batch_open_table).
#pragma once

#include <memory>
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
// The same records with each one's image hash (store_image_hash), for a
// matching that may be skipped (store_match_again): the images copied a
// block at a time, then cleaned and hashed side by side.
struct BatchRecords {
    std::unique_ptr<CardRecord[]> images;
    size_t count = 0;
    std::vector<uint64_t> hashes;
    std::span<const CardRecord> cards() const { return {images.get(), count}; }
};
void batch_records_hashed(BatchRecords* records);
// A record's image as batch_records gives it: each field's text alone.
void batch_record_clean(CardRecord& card);

// Opens the store and matches the card file's records to it; match->uids
// holds the UID of each record in record order. False with the reason (the
// store closed).
bool batch_store_open(Store& store, StoreMatch* match, std::string* why);
// The same with the records read already (batch_records).
bool batch_store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why);
// The same through store_match_again: a card file unchanged since the last
// such matching is not matched again.
bool batch_store_match_again(Store& store, const BatchRecords& records, StoreMatch* match, std::string* why);
