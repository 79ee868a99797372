// The card store: an SQLite database beside the card file ("VOSK.STORE")
// that gives every card a stable UID and keeps what the card file's 22
// fields cannot hold: the source's properties that have no field (as vCard
// 4.0 property lines), the original of every field value that was cut,
// replaced or normalised on the way in, and per sync target what that
// server last saw.
//
// The card file is the truth for its 22 fields; the store only adds to
// them. Records carry no identity, so every command first matches the
// card file's records to the store's entries (store_match): by equal bytes,
// then by likeness, and what is left over is new or removed. Only the batch
// tool uses the store, and only under the card folder's lock.
//
// Invariants:
//   1. Every live entry's `seen` is the image of one record of the card
//      file as of the last matching; no two live entries share a record.
//   2. A pending entry (written before its import appended the record) is
//      live once a matching pairs it with a record, and is dropped when
//      none does: the import never reached the card file. An import whose
//      records all reached the card file makes its entries live without a
//      matching (store_settle_pending).
//   3. A removed entry is a tombstone: its record is gone; it stays until
//      the sync targets that knew it have been told.
//   4. The store is changed in transactions only; a crash leaves the last
//      committed state (SQLite's journal).
//
// Uses the card record, SQLite and side-by-side tasks (an import's images
// packed, the kept properties of many cards read in shares); no screen, no
// engine call (the caller reads the records and passes them in).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cards/card_record.h"

struct sqlite3;

constexpr const char* STORE_FILE = "VOSK.STORE";

struct Store {
    sqlite3* db = nullptr;
    std::string path;
    // The page size of a store that store_open makes (0: SQLite's default):
    // larger pages take the rows of a large import with fewer page splits,
    // and its commit with fewer writes.
    int new_page_size = 0;
};

// An import's entries are pending by a range of ids (a table of its own),
// with STORE_LIVE in their rows; STORE_PENDING in a row is an earlier
// version's way, still read.
enum StoreState : int { STORE_LIVE = 0, STORE_REMOVED = 1, STORE_PENDING = 2 };

// What came in for one or more fields, when what they hold is not all of it
// (a value cut, replaced or normalised; N and FN behind 氏名; a TEL's types
// behind a number field; an ADR behind the postcode and address fields):
// `fields` the fields it stands behind (bit f for field f), `stored` their
// texts as the import stored them (store_fields_image), so that an edit
// since is seen, and `lines` the source as vCard 4.0 property lines, one
// per line ("\n" between them, no line end after the last). An export that
// finds the fields as stored writes `lines` instead of what it would make
// of the fields; a field changed since wins.
struct StoreOriginal {
    uint32_t fields = 0;
    std::string stored;
    std::string lines;
};

// The texts of the given fields, each followed by a NUL, in field order.
std::string store_fields_image(const CardRecord& card, uint32_t fields);
constexpr uint32_t store_field_bit(CardField f) { return uint32_t(1) << f; }

// One card as an import hands it to the store.
struct StoreCard {
    std::string uid;                      // empty: a new one is made
    CardRecord card{};                    // the image appended to the card file
    std::vector<std::string> kept;        // vCard 4.0 property lines, no line end
    std::vector<StoreOriginal> originals;
};

// What a matching found; uids has one UID per record, in record order, and
// ids the entry of each.
struct StoreMatch {
    std::vector<std::string> uids;
    std::vector<int64_t> ids;
    int exact = 0, edited = 0, added = 0, removed = 0, dropped = 0;
};

// Opens the store of the card folder `folder` (made when missing). A file
// that is not a store, or a damaged one, is moved aside under a new name
// (reported in *note, never deleted) and a new store made. False with the
// reason when the folder's store cannot be made at all.
bool store_open(Store& store, const std::string& folder, std::string* note, std::string* why);
void store_close(Store& store);
// For a folder this user may only read: the store's file (when there is a
// readable one) copied into memory, so that a matching can run and give
// the UIDs it holds; what the matching writes stays in memory. False with
// the reason when not even an empty store can be made.
bool store_open_copy(Store& store, const std::string& folder, std::string* why);
// False when the store was opened for reading only (a file this user may
// not write).
bool store_writable(Store& store);

// Matches the card file's records (in record order) to the entries and
// writes the outcome in one transaction (invariants 1-3).
bool store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why);
// The hash by which a matching pairs equal images.
uint64_t store_image_hash(const CardRecord& card);
// The same matching for a command that runs often on a card file that
// seldom changes (an export), given each record's store_image_hash: its
// outcome is kept in the store, and taken as it stands the next time while
// it still holds: the records as many and every one's hash the same, no
// entry added, changed or removed since, no import pending. A matching
// then would pair every record with the entry it paired before, by its
// bytes, and write nothing.
bool store_match_again(Store& store, std::span<const CardRecord> records, std::span<const uint64_t> hashes,
                       StoreMatch* match, std::string* why);
// Only the first half of it: true with the kept matching in *match when it
// still holds for records with these hashes; false when a matching is due.
bool store_match_kept(Store& store, std::span<const uint64_t> hashes, StoreMatch* match);
// The same in two steps, so that the store can be read while the records
// are: the kept matching read (usable when no entry was added, changed or
// removed since and no import is pending), then held against the records'
// hashes (true with it in *match when every one is the same).
struct StoreKeptMatching {
    bool usable = false;
    std::vector<uint64_t> hashes;
    StoreMatch match;
};
void store_kept_read(Store& store, StoreKeptMatching* kept);
bool store_kept_holds(StoreKeptMatching& kept, std::span<const uint64_t> hashes, StoreMatch* match);

// Writes the cards of an import that bring something to keep (a UID, kept
// lines, originals) as pending entries in one transaction, before their
// records are appended; the next matching makes them live (those without a
// record dropped), and gives the others their entries as new cards. A UID
// already in the store is replaced by a new one (the card came in twice);
// the UIDs used are set in the cards. The entries' images are the cards'
// as given: the records appended must be those images with each field's
// text alone (the bytes after its NUL zero), as a matching reads them.
bool store_add_pending(Store& store, std::span<StoreCard> cards, std::string* why);
// The same in steps, its transaction left open between them, so that an
// import writes its cards as they are read: store_pending_begin, then
// store_pending_add for the cards in their order, as often as they come,
// then store_pending_end, which commits (false with the reason, nothing
// written, when any step failed). A write not ended is taken back when it
// goes out of scope (an input refused).
struct StorePendingWrite {
    Store* store = nullptr;  // while its transaction is open
    int64_t first = 0, last = 0;
    StorePendingWrite() = default;
    StorePendingWrite(const StorePendingWrite&) = delete;
    StorePendingWrite& operator=(const StorePendingWrite&) = delete;
    ~StorePendingWrite();
};
bool store_pending_begin(Store& store, StorePendingWrite& w, std::string* why);
bool store_pending_add(StorePendingWrite& w, std::span<StoreCard> cards, std::string* why);
// The images of cards as their entries hold them (hashed and packed), made
// on any thread ahead of store_pending_add, which takes them (packed) for
// the same cards, or for the first of them.
struct StorePacked {
    std::vector<uint64_t> hashes;
    std::vector<uint32_t> offsets;  // of each card's image in bytes
    std::vector<uint16_t> sizes;
    std::unique_ptr<uint8_t[]> bytes;
};
StorePacked store_pack(std::span<const StoreCard> cards);
bool store_pending_add(StorePendingWrite& w, std::span<StoreCard> cards, const StorePacked& packed,
                       std::string* why);
bool store_pending_end(StorePendingWrite& w, std::string* why);
// Takes back what the write holds so far, its transaction ended.
void store_pending_cancel(StorePendingWrite& w);
// After every record of the same cards reached the card file (nothing else
// changed it since the matching before store_add_pending): what a matching
// would do now, without reading the card file again. The pending entries
// made live, and the cards left without a UID given new ones and their
// entries, in one transaction.
bool store_settle_pending(Store& store, std::span<StoreCard> cards, std::string* why);
// The same in two steps, so that its writes are made while the records are
// appended: store_settle_begin writes them in a transaction it leaves open
// (false with the reason when it could not, nothing open then), and
// store_settle_end ends that transaction once every record reached the card
// file (records_written), or takes it back when they did not (false then).
bool store_settle_begin(Store& store, std::span<StoreCard> cards, std::string* why);
bool store_settle_end(Store& store, bool records_written, std::string* why);

// What the store keeps of the card with this UID (empty when nothing).
bool store_kept(Store& store, std::string_view uid, std::vector<std::string>* kept,
                std::vector<StoreOriginal>* originals, std::string* why);

// What the store keeps of every card that keeps anything, by its entry
// (StoreMatch::ids): one reading for a whole export.
struct StoreKept {
    std::vector<std::string> kept;
    std::vector<StoreOriginal> originals;
};
using StoreKeptById = std::unordered_map<int64_t, StoreKept>;
bool store_kept_all(Store& store, StoreKeptById* by_id, std::string* why);

// The UIDs of the removed cards (the tombstones).
bool store_removed_uids(Store& store, std::vector<std::string>* uids, std::string* why);

// True when a card of the store (live or pending) has this UID.
bool store_has_uid(Store& store, std::string_view uid);

// A new random (version 4) UID, in the lower-case 8-4-4-4-12 form.
std::string store_new_uid();

// Likeness of two cards, 0-100: the weighted share of equal fields among
// those that either card fills (name, reading, company and numbers weigh
// most). A pair below STORE_LIKE_MIN is not the same card.
int store_likeness(const CardRecord& a, const CardRecord& b);
constexpr int STORE_LIKE_MIN = 50;

// What one sync target last saw of a card: its href on the server, the
// ETag, a hash of the vCard text sent or received, and the record both
// sides held after that sync (the base a later merge compares against).
// `removed`: the card is a tombstone here (its record is gone).
struct StoreSynced {
    std::string uid;
    bool removed = false;
    std::string href, etag, hash;
    CardRecord base{};
};

// Every card the target knows (live ones and tombstones).
bool store_synced_list(Store& store, std::string_view target, std::vector<StoreSynced>* rows, std::string* why);
// Records what the target holds of these cards (by UID; `removed` is not
// written), in one transaction.
bool store_synced_put(Store& store, std::string_view target, std::span<const StoreSynced> rows, std::string* why);
// The target holds these cards no more; tombstones that no target knows any
// more are dropped. One transaction.
bool store_synced_forget(Store& store, std::string_view target, std::span<const std::string> uids,
                         std::string* why);
// Drops these tombstones and what every target knew of them: the cards come
// back (a sync's card removed here but changed on a server), under their
// UIDs, as pending entries made next.
bool store_drop_tombstones(Store& store, std::span<const std::string> uids, std::string* why);
// The target's sync-token (empty when none yet).
bool store_target_token(Store& store, std::string_view target, std::string* token, std::string* why);
bool store_target_set_token(Store& store, std::string_view target, std::string_view token, std::string* why);

// A live card's record as it is about to be written over in the card file
// (a sync's edit), so that the next matching pairs it by its bytes.
struct StoreSeen {
    std::string uid;
    CardRecord card{};
};
bool store_seen_put(Store& store, std::span<const StoreSeen> cards, std::string* why);

// A server's version of live cards taken over (a sync): what the store
// keeps of each card with one of these UIDs (its kept lines and originals)
// replaced by the card's, in one transaction; `card` and pending entries
// are left alone.
bool store_kept_replace(Store& store, std::span<const StoreCard> cards, std::string* why);
