// The card store as the batch tool's commands meet it: opened beside the
// card file (moved aside and made anew when it cannot be read, said on
// standard error) and matched to the card file's records before a command
// relies on it. Needs the card file open (batch_open or batch_open_table).
#pragma once

#include <functional>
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
// matching that may be skipped (store_match_again), read for an export:
// where the engine holds them all in memory (tbl_records_held) they are
// used there, each cleaned as it is wanted, and copied only for a matching
// that needs them; else copied a block at a time. Hashed side by side.
// Images in the engine's memory stay valid only until the next engine
// call: nothing but the store and the writing may come between.
struct BatchRecords {
    std::vector<const uint8_t*> images;  // record r + 1's image at r, or empty
    std::unique_ptr<CardRecord[]> copies;
    size_t count = 0;
    size_t stored = 0;  // bytes of an image after its flag byte that a card takes
    std::vector<uint64_t> hashes;
    std::span<const CardRecord> cards() const { return {copies.get(), copies ? count : 0}; }
    // Record r + 1 as batch_records gives it.
    CardRecord card(size_t r) const;
};
void batch_records_hashed(BatchRecords* records);
// The copies made (when only the images were read).
void batch_records_copy(BatchRecords* records);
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
// The same through store_match_again: a card file unchanged since the last
// such matching is not matched again.
bool batch_store_match_again(Store& store, BatchRecords& records, StoreMatch* match, std::string* why);
// The same with the records read by read_records (the engine's calls are
// this thread's alone) while the store is opened and its kept matching read
// on a thread of its own.
bool batch_store_match_beside(Store& store, BatchRecords& records, const std::function<void()>& read_records,
                              StoreMatch* match, std::string* why);
