// The batch tool's opening and matching of the card store (batch_store.h).
// Uses the engine, the card store and the exchange layer's side-by-side tasks.
#include "tools/orneka-cards/batch_store.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/app_state.h"
#include "tools/orneka-cards/batch_open.h"
#include "engine/engine.h"
#include "exchange/side_by_side.h"

namespace {

// Copies the card file's records into cards (record k at k - 1, deleted
// ones too), so that a record number finds its UID: each record's bytes,
// zero past them; a record that cannot be read stays all zero.
void copy_records(CardRecord* cards, int32_t count) {
    tbl_set_order(card_table, 0);
    const size_t stored = std::min(size_t(tbl_reclen(card_table) - 1), sizeof(CardRecord));
    const size_t stride = size_t(tbl_reclen(card_table));
    for (int32_t r = 1; r <= count;) {
        int32_t run = 1;
        const uint8_t* data = tbl_peek_run(card_table, r, &run);
        run = std::min(run, count - r + 1);
        for (int32_t k = 0; k < run; ++k) {
            CardRecord& card = cards[r - 1 + k];
            if (data != nullptr) std::memcpy(card.bytes.data(), data + size_t(k) * stride + 1, stored);
            std::memset(card.bytes.data() + (data != nullptr ? stored : 0), 0,
                        card.bytes.size() - (data != nullptr ? stored : 0));
        }
        r += run;
    }
}

}  // namespace

std::vector<CardRecord> batch_records() {
    std::vector<CardRecord> records(static_cast<size_t>(tbl_reccount(card_table)));
    copy_records(records.data(), int32_t(records.size()));
    // Each field's text alone, the rest zero: the blanks other xBase
    // software pads a field with, and what an edit left after a NUL, do not
    // make a card another one.
    for (CardRecord& card : records) batch_record_clean(card);
    return records;
}

namespace {

// A card from a record's image (flag byte first): its bytes, zero past them.
void card_from_image(const uint8_t* image, size_t stored, CardRecord& card) {
    std::memcpy(card.bytes.data(), image + 1, stored);
    std::memset(card.bytes.data() + stored, 0, card.bytes.size() - stored);
}

// Runs work(from, to) over pieces of [0, count) side by side.
template <typename Work>
void in_pieces(size_t count, Work work) {
    constexpr size_t PIECE_RECORDS_MIN = 4096;
    const size_t pieces = std::max<size_t>(1, std::min(side_by_side_width(), count / PIECE_RECORDS_MIN));
    side_by_side(pieces, [&](size_t p) { work(count * p / pieces, count * (p + 1) / pieces); });
}

}  // namespace

CardRecord BatchRecords::card(size_t r) const {
    if (copies) return copies[r];
    CardRecord card;
    card_from_image(images[r], stored, card);
    batch_record_clean(card);
    return card;
}

void batch_records_copy(BatchRecords* records) {
    if (records->copies) return;
    records->copies = std::make_unique_for_overwrite<CardRecord[]>(records->count);
    in_pieces(records->count, [&](size_t from, size_t to) {
        for (size_t r = from; r < to; ++r) {
            card_from_image(records->images[r], records->stored, records->copies[r]);
            batch_record_clean(records->copies[r]);
        }
    });
}

void batch_records_hashed(BatchRecords* records) {
    const int32_t count = std::max(tbl_reccount(card_table), 0);
    records->count = size_t(count);
    records->stored = std::min(size_t(std::max(tbl_reclen(card_table) - 1, 0)), sizeof(CardRecord));
    records->hashes.resize(records->count);
    if (tbl_records_held(card_table, &records->images)) {
        in_pieces(records->count, [&](size_t from, size_t to) {
            for (size_t r = from; r < to; ++r) records->hashes[r] = store_image_hash(records->card(r));
        });
        return;
    }
    records->images.clear();
    records->copies = std::make_unique_for_overwrite<CardRecord[]>(records->count);
    copy_records(records->copies.get(), count);
    in_pieces(records->count, [&](size_t from, size_t to) {
        for (size_t r = from; r < to; ++r) {
            batch_record_clean(records->copies[r]);
            records->hashes[r] = store_image_hash(records->copies[r]);
        }
    });
}

void batch_record_clean(CardRecord& card) {
    record_terminate(card);
    for (int f = 0; f < CARD_FIELDS; ++f) {
        const size_t size = card_field_size(card, CardField(f));
        std::memset(card.bytes.data() + card_layout[f].offset + size, 0, size_t(card_layout[f].length) - size);
    }
}

namespace {

// Opens the store beside the card file; one this user may only read is
// read into memory (its UIDs used, nothing written). False with the reason.
// What was met on the way is said on standard error, or put in held_note.
bool open_for_matching(Store& store, std::string* why, std::string* held_note = nullptr) {
    std::string note;
    const bool opened = store_open(store, "", &note, why);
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
    return true;
}

}  // namespace

bool batch_store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why,
                       std::string* note) {
    // Records that could not all be read are matched to nothing: blanks in
    // their place would make their entries look removed.
    if (batch_failed(why)) return false;
    if (!open_for_matching(store, why, note)) return false;
    if (store_match(store, records, match, why)) return true;
    store_close(store);
    return false;
}

bool batch_store_match_again(Store& store, BatchRecords& records, StoreMatch* match, std::string* why) {
    if (!open_for_matching(store, why)) return false;
    if (store_match_kept(store, records.hashes, match)) return true;
    batch_records_copy(&records);
    if (store_match_again(store, records.cards(), records.hashes, match, why)) return true;
    store_close(store);
    return false;
}

bool batch_store_match_beside(Store& store, BatchRecords& records, const std::function<void()>& read_records,
                              StoreMatch* match, std::string* why) {
    bool opened = false;
    std::string not_opened;
    StoreKeptMatching kept;
    side_by_side(2, [&](size_t task) {
        if (task == 0) return read_records();
        opened = open_for_matching(store, &not_opened);
        if (opened) store_kept_read(store, &kept);
    });
    if (!opened) return *why = not_opened, false;
    // Records that could not all be read are matched to nothing: the
    // caller tells the failure.
    if (batch_failing()) return false;
    if (store_kept_holds(kept, records.hashes, match)) return true;
    batch_records_copy(&records);
    if (store_match_again(store, records.cards(), records.hashes, match, why)) return true;
    store_close(store);
    return false;
}

bool batch_store_open(Store& store, StoreMatch* match, std::string* why, std::string* note) {
    return batch_store_match(store, batch_records(), match, why, note);
}
