// The card store's database and the matching of records to entries; see
// store.h for what it holds and its invariants.
//
// Tables (schema version 5):
//   card(id, uid, hash, state, image) one entry per card; `image` the
//                                     record as last matched (packed),
//                                     `hash` that of the whole record
//   kept(card, seq, line)             properties without a field
//   original(card, fields, stored, lines)
//   synced(card, target, href, etag, hash, base)  what each sync target
//                                     last saw: where, its ETag, a hash of
//                                     the vCard, and the record image both
//                                     sides agreed on (the merge's base)
//   target(name, token)               per sync target its sync-token
//   pending(first, last)              the entries first ... last (ids) are
//                                     an import's, pending (invariant 2)
//   matched(records, hashes, last_id, pairs)  what the last kept matching
//                                     found: the records' count and image
//                                     hashes, the greatest entry id then,
//                                     and each record's entry and UID
//                                     (store_match_again); emptied by any
//                                     change or removal of an entry
#include "exchange/store.h"

#include <sqlite3.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "exchange/side_by_side.h"

namespace {

constexpr int SCHEMA_VERSION = 5;

// The last matching kept for the next one. Entries are added with ids
// above every earlier one (so a new one is told by the greatest id); any
// other change of an entry, by whatever command, forgets it.
#define MATCHED_SCHEMA                                                                         \
    "CREATE TABLE IF NOT EXISTS matched(records INTEGER NOT NULL, hashes BLOB NOT NULL,"      \
    " last_id INTEGER NOT NULL, pairs BLOB NOT NULL);"                                         \
    "CREATE TRIGGER IF NOT EXISTS card_changed AFTER UPDATE ON card BEGIN DELETE FROM matched; END;" \
    "CREATE TRIGGER IF NOT EXISTS card_dropped AFTER DELETE ON card BEGIN DELETE FROM matched; END;"

constexpr const char* SCHEMA =
    "CREATE TABLE card(id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, hash INTEGER NOT NULL,"
    " state INTEGER NOT NULL, image BLOB);"
    "CREATE TABLE kept(card INTEGER NOT NULL REFERENCES card(id) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL, line TEXT NOT NULL, PRIMARY KEY(card, seq)) WITHOUT ROWID;"
    "CREATE TABLE original(card INTEGER NOT NULL REFERENCES card(id) ON DELETE CASCADE,"
    " fields INTEGER NOT NULL, stored BLOB NOT NULL, lines TEXT NOT NULL, PRIMARY KEY(card, fields)) WITHOUT ROWID;"
    "CREATE TABLE synced(card INTEGER NOT NULL REFERENCES card(id) ON DELETE CASCADE,"
    " target TEXT NOT NULL, href TEXT, etag TEXT, hash TEXT, base BLOB, PRIMARY KEY(card, target)) WITHOUT ROWID;"
    "CREATE TABLE target(name TEXT PRIMARY KEY, token TEXT);"
    "CREATE TABLE pending(first INTEGER NOT NULL, last INTEGER NOT NULL);"
    MATCHED_SCHEMA
    "PRAGMA user_version = 5;";

// Version 1 kept the images in a table of their own; one row per card
// costs an import half the writes.
constexpr const char* FROM_VERSION_1 =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE card ADD COLUMN image BLOB;"
    "UPDATE card SET image = (SELECT image FROM seen WHERE seen.card = card.id);"
    "DROP TABLE seen;"
    "PRAGMA user_version = 2;"
    "COMMIT;";

// From version 2: the merge's base per target and the targets' tokens.
constexpr const char* FROM_VERSION_2 =
    "BEGIN IMMEDIATE;"
    "ALTER TABLE synced ADD COLUMN base BLOB;"
    "CREATE TABLE target(name TEXT PRIMARY KEY, token TEXT);"
    "PRAGMA user_version = 3;"
    "COMMIT;";

// Version 3 marked each pending entry in its row (state 2), and making an
// import's entries live rewrote every one of them; a range of ids in a
// table of its own is cleared with one row. Rows of state 2 are still read
// as pending.
constexpr const char* FROM_VERSION_3 =
    "BEGIN IMMEDIATE;"
    "CREATE TABLE pending(first INTEGER NOT NULL, last INTEGER NOT NULL);"
    "PRAGMA user_version = 4;"
    "COMMIT;";

// From version 4: the last matching kept.
constexpr const char* FROM_VERSION_4 =
    "BEGIN IMMEDIATE;" MATCHED_SCHEMA
    "PRAGMA user_version = 5;"
    "COMMIT;";

// A prepared statement, finalised when it goes out of scope.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    explicit operator bool() const { return stmt != nullptr; }
};

bool fail(Store& store, std::string* why, const char* what) {
    if (why) *why = std::string(what) + ": " + sqlite3_errmsg(store.db);
    return false;
}

bool exec(Store& store, const char* sql, std::string* why) {
    char* message = nullptr;
    if (sqlite3_exec(store.db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    if (why) *why = message ? message : "the card store cannot be written";
    sqlite3_free(message);
    return false;
}

// Runs statements as one transaction, so that a full disk or a kill part
// way leaves no half-made store.
bool exec_whole(Store& store, const char* sql, std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    if (exec(store, sql, why) && exec(store, "COMMIT", why)) return true;
    exec(store, "ROLLBACK", nullptr);
    return false;
}

// Reads the schema version; -1 when the file is no readable database.
int schema_version(sqlite3* db) {
    Statement version(db, "PRAGMA user_version");
    if (!version || sqlite3_step(version.stmt) != SQLITE_ROW) return -1;
    const int found = sqlite3_column_int(version.stmt, 0);
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables || sqlite3_step(tables.stmt) != SQLITE_ROW) return -1;
    if (found == 0 && sqlite3_column_int(tables.stmt, 0) != 0) return -1;  // someone else's database
    return found;
}

// Moves a store that cannot be used to the first free "NAME.damaged-N".
bool move_aside(const std::string& path, std::string* note, std::string* why) {
    for (int n = 1; n < 1000; n++) {
        const std::string aside = path + ".damaged-" + std::to_string(n);
        if (access(aside.c_str(), F_OK) == 0) continue;
        if (rename(path.c_str(), aside.c_str()) != 0) break;
        rename((path + "-journal").c_str(), (aside + "-journal").c_str());
        if (note) *note = "the card store could not be read; it was moved to " + aside + " and made anew";
        return true;
    }
    if (why) *why = "the card store " + path + " cannot be read and cannot be moved aside";
    return false;
}

// SQLite keeps no count of its memory in use: every allocation would take
// a lock for it, and an import makes a few for each card. Set before
// SQLite's first use; refused harmlessly (SQLITE_MISUSE) after it.
void configure_once() {
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)configured;
}

bool open_file(Store& store, std::string* why) {
    configure_once();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(store.path.c_str(), &store.db, flags, nullptr) == SQLITE_OK) {
        // Commands that only read the card file run side by side; each one's
        // matching (and a schema brought up to date) waits for the other's.
        sqlite3_busy_timeout(store.db, 10000);
        return true;
    }
    if (why) *why = store.path + ": " + sqlite3_errmsg(store.db);
    sqlite3_close(store.db);
    store.db = nullptr;
    return false;
}

// Brings a store of an earlier schema to the current one step by step;
// the version it reached.
int migrate(Store& store, int version, std::string* why) {
    if (version == 1 && exec(store, FROM_VERSION_1, why)) version = 2;
    if (version == 2 && exec(store, FROM_VERSION_2, why)) version = 3;
    if (version == 3 && exec(store, FROM_VERSION_3, why)) version = 4;
    if (version == 4 && exec(store, FROM_VERSION_4, why)) version = 5;
    return version;
}

// Opens the file and brings its schema to the current version; 0 when the
// file is unusable as a store, -1 when it cannot be opened at all or its
// schema cannot be written (a full disk: the store is sound, only not now
// to be changed, and is not set aside for that).
// The page size of a new database, before its first table (SQLite's
// default stays where it cannot be set).
void set_page_size(Store& store, int page_size) {
    const std::string pragma = "PRAGMA page_size = " + std::to_string(page_size);
    exec(store, pragma.c_str(), nullptr);
}

// The page size of a database; 0 when it cannot be read.
int page_size_of(sqlite3* db) {
    Statement size(db, "PRAGMA page_size");
    return size && sqlite3_step(size.stmt) == SQLITE_ROW ? sqlite3_column_int(size.stmt, 0) : 0;
}

// A new one gets pages of page_size bytes (0: SQLite's default).
int open_schema(Store& store, std::string* why, int page_size = 0) {
    if (!open_file(store, why)) return -1;
    const int version = schema_version(store.db);
    if (version == SCHEMA_VERSION) return 1;
    const bool known = version >= 0 && version < SCHEMA_VERSION;
    if (version == 0 && page_size > 0) set_page_size(store, page_size);
    if (version == 0 ? exec_whole(store, SCHEMA, why) : known && migrate(store, version, why) == SCHEMA_VERSION)
        return 1;
    sqlite3_close(store.db);
    store.db = nullptr;
    return known ? -1 : 0;
}

// A 64-bit hash of a card image, eight bytes at a time.
uint64_t image_hash(const CardRecord& card) {
    uint64_t h = 0x243F6A8885A308D3ull;
    const char* p = card.bytes.data();
    size_t left = card.bytes.size();
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; left > 0; p++, left--) h = (h ^ uint8_t(*p)) * 0x100000001B3ull;
    return h ^ (h >> 32);
}

// A seen image is stored packed: runs of zero bytes (the padding of the
// fields) as counts. IMAGE_PACKED marks the form; an image stored whole
// (its first byte the deletion flag, a space or '*') is read as it stands.
// After the mark, a byte below 80h is a run of that many plus one literal
// bytes following it; one from 80h a run of (byte - 7Fh) zeros.
constexpr uint8_t IMAGE_PACKED = 0x01;
constexpr size_t IMAGE_PACKED_MAX = 1 + CARD_RECORD_SIZE + CARD_RECORD_SIZE / 128 + 1;

// The zero bytes from b on, at most `most`, eight at a time.
size_t zero_run(const uint8_t* b, size_t most) {
    size_t run = 0;
    for (uint64_t word; run + 8 <= most && (std::memcpy(&word, b + run, 8), word == 0);) run += 8;
    while (run < most && b[run] == 0) ++run;
    return run;
}

// The bytes from b on up to two zeros in a row, at most `most` of the
// `left` there are.
size_t literal_run(const uint8_t* b, size_t left, size_t most) {
    for (size_t at = 0; at < most;) {
        const void* zero = std::memchr(b + at, 0, most - at);
        if (zero == nullptr) break;
        const size_t z = size_t(static_cast<const uint8_t*>(zero) - b);
        if (z + 1 < left && b[z + 1] == 0) return z;
        at = z + 1;
    }
    return most;
}

size_t image_pack(const CardRecord& card, std::span<uint8_t, IMAGE_PACKED_MAX> out) {
    const auto* b = reinterpret_cast<const uint8_t*>(card.bytes.data());
    const size_t n = card.bytes.size();
    size_t o = 0, i = 0;
    out[o++] = IMAGE_PACKED;
    while (i < n) {
        const size_t most = std::min(size_t(128), n - i);
        if (b[i] == 0) {
            const size_t run = zero_run(b + i, most);
            out[o++] = uint8_t(0x7F + run);
            i += run;
        } else {
            const size_t run = literal_run(b + i, n - i, most);
            out[o++] = uint8_t(run - 1);
            std::memcpy(&out[o], b + i, run);
            o += run;
            i += run;
        }
    }
    return o;
}

// The image back from its stored form; bytes past the blob's end stay zero.
void image_unpack(const uint8_t* blob, size_t size, CardRecord& card) {
    card.bytes.fill(0);
    if (size == 0 || blob == nullptr) return;
    if (blob[0] != IMAGE_PACKED) {
        std::memcpy(card.bytes.data(), blob, std::min(size, card.bytes.size()));
        return;
    }
    size_t at = 0;
    for (size_t k = 1; k < size && at < card.bytes.size();) {
        const uint8_t token = blob[k++];
        if (token >= 0x80) {
            at += std::min(size_t(token - 0x7F), card.bytes.size() - at);
            continue;
        }
        const size_t run = std::min({size_t(token) + 1, size - k, card.bytes.size() - at});
        std::memcpy(card.bytes.data() + at, blob + k, run);
        at += run;
        k += run;
    }
}

struct Entry {
    int64_t id;
    std::string uid;
    uint64_t hash;
    int state;                   // as in its row
    bool pending = false;        // its row's state, or its id in a pending range
    CardRecord* seen = nullptr;  // loaded only for the entries left after the exact pass
    bool paired = false;
};

// The pending ranges of ids (first, last), usually none or one.
bool load_pending(Store& store, std::vector<std::pair<int64_t, int64_t>>* ranges, std::string* why) {
    Statement rows(store.db, "SELECT first, last FROM pending");
    if (!rows) return fail(store, why, "the card store cannot be read");
    int rc;
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW)
        ranges->emplace_back(sqlite3_column_int64(rows.stmt, 0), sqlite3_column_int64(rows.stmt, 1));
    return rc == SQLITE_DONE || fail(store, why, "the card store cannot be read");
}

bool load_entries(Store& store, std::vector<Entry>* entries, size_t expected, size_t* pending_ranges,
                  std::string* why) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    if (!load_pending(store, &ranges, why)) return false;
    *pending_ranges = ranges.size();
    entries->reserve(expected);
    Statement rows(store.db, "SELECT id, uid, hash, state FROM card WHERE state != 1 ORDER BY id");
    if (!rows) return fail(store, why, "the card store cannot be read");
    int rc;
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
        Entry e;
        e.id = sqlite3_column_int64(rows.stmt, 0);
        e.uid.assign(reinterpret_cast<const char*>(sqlite3_column_text(rows.stmt, 1)),
                     size_t(sqlite3_column_bytes(rows.stmt, 1)));
        e.hash = uint64_t(sqlite3_column_int64(rows.stmt, 2));
        e.state = sqlite3_column_int(rows.stmt, 3);
        e.pending = e.state == STORE_PENDING || std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) {
                        return e.id >= r.first && e.id <= r.second;
                    });
        entries->push_back(std::move(e));
    }
    return rc == SQLITE_DONE || fail(store, why, "the card store cannot be read");
}

// The images of the entries `which` into `images`, one each.
bool load_seen(Store& store, std::vector<Entry>& entries, const std::vector<size_t>& which,
               std::vector<CardRecord>& images, std::string* why) {
    Statement row(store.db, "SELECT image FROM card WHERE id = ?");
    if (!row) return fail(store, why, "the card store cannot be read");
    images.assign(which.size(), CardRecord{});
    for (size_t k = 0; k < which.size(); k++) {
        Entry& e = entries[which[k]];
        e.seen = &images[k];
        sqlite3_bind_int64(row.stmt, 1, e.id);
        if (sqlite3_step(row.stmt) != SQLITE_ROW) return fail(store, why, "the card store cannot be read");
        image_unpack(static_cast<const uint8_t*>(sqlite3_column_blob(row.stmt, 0)),
                     size_t(sqlite3_column_bytes(row.stmt, 0)), *e.seen);
        sqlite3_reset(row.stmt);
    }
    return true;
}

// Fields by which a card is looked for among the entries left over.
constexpr CardField LOOKUP_FIELDS[] = {CF_NAME, CF_TEL_MAIN, CF_COMPANY1};
constexpr size_t LOOKUP_BUCKET_MAX = 64;

std::string lookup_key(const CardRecord& card, CardField f) {
    std::string key(1, char('A' + f));
    key += card_field_text(card, f);
    return key;
}

struct Pair {
    int score;
    size_t record;
    size_t entry;
};

// Pairs the records left over with the entries left over by likeness, best
// pairs first; only entries sharing a name, number or company are compared.
std::vector<Pair> pair_by_likeness(std::span<const CardRecord> records, const std::vector<size_t>& loose_records,
                                   const std::vector<Entry>& entries, const std::vector<size_t>& loose_entries) {
    std::unordered_map<std::string, std::vector<size_t>> by_key;
    for (size_t e : loose_entries)
        for (CardField f : LOOKUP_FIELDS)
            if (card_field_size(*entries[e].seen, f) > 0) by_key[lookup_key(*entries[e].seen, f)].push_back(e);
    std::vector<Pair> pairs;
    for (size_t r : loose_records) {
        std::vector<size_t> seen_entries;
        for (CardField f : LOOKUP_FIELDS) {
            if (card_field_size(records[r], f) == 0) continue;
            auto it = by_key.find(lookup_key(records[r], f));
            // A value shared by many cards (a company) tells nothing of which one it is.
            if (it == by_key.end() || it->second.size() > LOOKUP_BUCKET_MAX) continue;
            for (size_t e : it->second) {
                if (std::find(seen_entries.begin(), seen_entries.end(), e) != seen_entries.end()) continue;
                seen_entries.push_back(e);
                const int score = store_likeness(records[r], *entries[e].seen);
                if (score >= STORE_LIKE_MIN) pairs.push_back({score, r, e});
            }
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
    return pairs;
}

bool step_done(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

// The writes of one matching, inside its transaction.
struct MatchWriter {
    Statement set_seen, set_state, insert, drop;
    explicit MatchWriter(sqlite3* db)
        : set_seen(db, "UPDATE card SET hash = ?, state = 0, image = ? WHERE id = ?"),
          set_state(db, "UPDATE card SET state = ? WHERE id = ?"),
          insert(db, "INSERT INTO card(uid, hash, state, image) VALUES(?, ?, ?, ?)"),
          drop(db, "DELETE FROM card WHERE id = ?") {}
    bool ready() const { return set_seen && set_state && insert && drop; }
};

// A new entry in `state` with the card's image; its row id in *id.
bool write_entry(sqlite3* db, MatchWriter& w, const std::string& uid, const CardRecord& card, int state,
                 int64_t* id) {
    std::array<uint8_t, IMAGE_PACKED_MAX> packed;
    const size_t size = image_pack(card, packed);
    sqlite3_bind_text(w.insert.stmt, 1, uid.data(), int(uid.size()), SQLITE_STATIC);
    sqlite3_bind_int64(w.insert.stmt, 2, int64_t(image_hash(card)));
    sqlite3_bind_int(w.insert.stmt, 3, state);
    sqlite3_bind_blob(w.insert.stmt, 4, packed.data(), int(size), SQLITE_STATIC);
    if (!step_done(w.insert.stmt)) return false;
    *id = sqlite3_last_insert_rowid(db);
    return true;
}

bool write_state(MatchWriter& w, int64_t id, int state) {
    sqlite3_bind_int(w.set_state.stmt, 1, state);
    sqlite3_bind_int64(w.set_state.stmt, 2, id);
    return step_done(w.set_state.stmt);
}

bool write_seen(MatchWriter& w, int64_t id, const CardRecord& card) {
    std::array<uint8_t, IMAGE_PACKED_MAX> packed;
    const size_t size = image_pack(card, packed);
    sqlite3_bind_int64(w.set_seen.stmt, 1, int64_t(image_hash(card)));
    sqlite3_bind_blob(w.set_seen.stmt, 2, packed.data(), int(size), SQLITE_STATIC);
    sqlite3_bind_int64(w.set_seen.stmt, 3, id);
    return step_done(w.set_seen.stmt);
}

bool write_drop(MatchWriter& w, int64_t id) {
    sqlite3_bind_int64(w.drop.stmt, 1, id);
    return step_done(w.drop.stmt);
}

// Pass 1: equal images pair in record order (a multiset of images). Images
// are compared by their 64-bit hash, looked up in the entries sorted by
// hash and then entry order (one array, no allocation per entry).
void pair_exact(std::span<const uint64_t> hashes, std::vector<Entry>& entries, std::vector<int64_t>& entry_of) {
    std::vector<std::pair<uint64_t, size_t>> by_hash(entries.size());
    for (size_t e = 0; e < entries.size(); e++) by_hash[e] = {entries[e].hash, e};
    std::sort(by_hash.begin(), by_hash.end());
    for (size_t r = 0; r < hashes.size(); r++) {
        const uint64_t h = hashes[r];
        auto it = std::lower_bound(by_hash.begin(), by_hash.end(), std::pair<uint64_t, size_t>(h, 0));
        while (it != by_hash.end() && it->first == h && entries[it->second].paired) ++it;
        if (it == by_hash.end() || it->first != h) continue;
        entries[it->second].paired = true;
        entry_of[r] = int64_t(it->second);
    }
}

// Commits a transaction whose writes all went well, else rolls it back.
bool end_transaction(Store& store, bool ok, std::string* why) {
    if (ok) return exec(store, "COMMIT", why);
    fail(store, why, "the card store cannot be written");
    exec(store, "ROLLBACK", nullptr);
    return false;
}

}  // namespace

bool store_open(Store& store, const std::string& folder, std::string* note, std::string* why) {
    store.path = folder.empty() ? std::string(STORE_FILE) : folder + "/" + STORE_FILE;
    int opened = open_schema(store, why, store.new_page_size);
    if (opened == 0) {
        if (!move_aside(store.path, note, why)) return false;
        opened = open_schema(store, why, store.new_page_size);
    }
    if (opened != 1) return false;
    // Room for the pages an import of many cards touches, so that they are
    // written once at the commit rather than spilled and written again.
    return exec(store, "PRAGMA foreign_keys = ON; PRAGMA cache_size = -65536", why);
}

bool store_open_copy(Store& store, const std::string& folder, std::string* why) {
    const std::string path = folder.empty() ? std::string(STORE_FILE) : folder + "/" + STORE_FILE;
    sqlite3* file = nullptr;
    const int version =
        sqlite3_open_v2(path.c_str(), &file, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK ? schema_version(file) : -1;
    // A copy into memory takes the pages only at the size they have in the
    // file (a store VACUUMed elsewhere with another size would be copied as
    // an empty one).
    store.path = ":memory:";
    if (open_schema(store, why, version >= 1 ? page_size_of(file) : 0) != 1) {
        sqlite3_close(file);
        return false;
    }
    if (version >= 1 && version <= SCHEMA_VERSION) {
        sqlite3_backup* copy = sqlite3_backup_init(store.db, "main", file, "main");
        const bool copied = copy != nullptr && sqlite3_backup_step(copy, -1) == SQLITE_DONE;
        sqlite3_backup_finish(copy);
        // A copy cut short is no store: an empty one serves instead. The
        // copy of an earlier schema is brought to the current one.
        if (!(copied && migrate(store, version, nullptr) == SCHEMA_VERSION) && !exec(store, "DELETE FROM card", why)) {
            sqlite3_close(file);
            return false;
        }
    }
    sqlite3_close(file);
    store.path = path;
    return exec(store, "PRAGMA foreign_keys = ON", why);
}

bool store_writable(Store& store) { return sqlite3_db_readonly(store.db, "main") == 0; }

void store_close(Store& store) {
    sqlite3_close(store.db);
    store.db = nullptr;
}

namespace {

// The last matching as kept: each record's entry id (8 bytes) and UID
// (its length in 2 bytes, then its bytes), in record order.
std::string pairs_image(const StoreMatch& m) {
    std::string image;
    for (size_t r = 0; r < m.uids.size(); r++) {
        std::array<char, 10> head;
        const uint64_t id = uint64_t(m.ids[r]);
        const size_t length = m.uids[r].size();
        for (size_t b = 0; b < 8; b++) head[b] = char(id >> (8 * b));
        head[8] = char(length & 0xFF);
        head[9] = char(length >> 8);
        image.append(head.data(), head.size());
        image.append(m.uids[r], 0, length);
    }
    return image;
}

// The pairs back; false when the image does not hold `count` of them whole.
bool pairs_read(const uint8_t* image, size_t size, size_t count, StoreMatch* m) {
    m->uids.assign(count, std::string());
    m->ids.assign(count, 0);
    size_t at = 0;
    for (size_t r = 0; r < count; r++) {
        if (image == nullptr || size - at < 10) return false;
        uint64_t id = 0;
        for (size_t b = 0; b < 8; b++) id |= uint64_t(image[at + b]) << (8 * b);
        const size_t length = size_t(image[at + 8]) | size_t(image[at + 9]) << 8;
        at += 10;
        if (size - at < length) return false;
        m->ids[r] = int64_t(id);
        m->uids[r].assign(reinterpret_cast<const char*>(image + at), length);
        at += length;
    }
    return at == size;
}

int64_t single_int(Store& store, const char* sql, bool* ok) {
    Statement row(store.db, sql);
    *ok = row && sqlite3_step(row.stmt) == SQLITE_ROW;
    return *ok ? sqlite3_column_int64(row.stmt, 0) : 0;
}

// The kept matching into *kept, usable when no entry was added since (none
// above its greatest id; any other change forgot it) and no import is
// pending. Read in one transaction.
void matched_read(Store& store, StoreKeptMatching* kept) {
    *kept = StoreKeptMatching{};
    if (!exec(store, "BEGIN", nullptr)) return;
    bool ok = false;
    const int64_t last_id = single_int(store, "SELECT coalesce(max(id), 0) FROM card", &ok);
    bool pending_ok = false;
    const bool none_pending = single_int(store, "SELECT count(*) FROM pending", &pending_ok) == 0 && pending_ok;
    Statement row(store.db, "SELECT records, hashes, last_id, pairs FROM matched");
    const bool found = ok && none_pending && row && sqlite3_step(row.stmt) == SQLITE_ROW &&
        sqlite3_column_int64(row.stmt, 2) == last_id && sqlite3_column_int64(row.stmt, 0) >= 0;
    if (found) {
        const size_t records = size_t(sqlite3_column_int64(row.stmt, 0));
        const auto* hashes = static_cast<const uint8_t*>(sqlite3_column_blob(row.stmt, 1));
        const size_t bytes = size_t(sqlite3_column_bytes(row.stmt, 1));
        kept->usable = bytes == records * sizeof(uint64_t) &&
            pairs_read(static_cast<const uint8_t*>(sqlite3_column_blob(row.stmt, 3)),
                       size_t(sqlite3_column_bytes(row.stmt, 3)), records, &kept->match);
        if (kept->usable) {
            kept->hashes.resize(records);
            if (bytes > 0) std::memcpy(kept->hashes.data(), hashes, bytes);
        }
    }
    sqlite3_reset(row.stmt);
    exec(store, "COMMIT", nullptr);
}

// Keeps the matching m of records with these hashes, inside its transaction.
bool keep_matched(Store& store, std::span<const uint64_t> hashes, const StoreMatch& m) {
    Statement put(store.db, "INSERT INTO matched(records, hashes, last_id, pairs)"
                            " VALUES(?, ?, (SELECT coalesce(max(id), 0) FROM card), ?)");
    if (!put || !exec(store, "DELETE FROM matched", nullptr)) return false;
    // A UID too long for its two length bytes (from outside): not kept.
    for (const std::string& uid : m.uids)
        if (uid.size() > UINT16_MAX) return true;
    const std::string pairs = pairs_image(m);
    sqlite3_bind_int64(put.stmt, 1, int64_t(hashes.size()));
    const void* images = hashes.empty() ? static_cast<const void*>("") : hashes.data();  // no records: empty, not NULL
    sqlite3_bind_blob64(put.stmt, 2, images, hashes.size_bytes(), SQLITE_STATIC);
    sqlite3_bind_blob64(put.stmt, 3, pairs.data(), pairs.size(), SQLITE_STATIC);
    return step_done(put.stmt);
}

// The matching (store_match); with `keep`, its result kept for
// store_match_again in the same transaction.
bool match_records(Store& store, std::span<const CardRecord> records, std::span<const uint64_t> hashes, bool keep,
                   StoreMatch* match, std::string* why) {
    std::vector<Entry> entries;
    size_t pending_ranges = 0;
    if (!load_entries(store, &entries, records.size(), &pending_ranges, why)) return false;
    std::vector<int64_t> entry_of(records.size(), -1);
    pair_exact(hashes, entries, entry_of);

    std::vector<size_t> loose_records, loose_entries;
    for (size_t r = 0; r < records.size(); r++)
        if (entry_of[r] < 0) loose_records.push_back(r);
    // A pending entry pairs only by its bytes: its record was appended as
    // it stands, or never (invariant 2).
    for (size_t e = 0; e < entries.size(); e++)
        if (!entries[e].paired && !entries[e].pending) loose_entries.push_back(e);
    std::vector<CardRecord> images;
    if (!load_seen(store, entries, loose_entries, images, why)) return false;

    StoreMatch m;
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    MatchWriter w(store.db);
    m.exact = int(std::count_if(entry_of.begin(), entry_of.end(), [](int64_t e) { return e >= 0; }));
    bool ok = w.ready();
    for (const Pair& p : pair_by_likeness(records, loose_records, entries, loose_entries)) {
        if (!ok) break;
        if (entry_of[p.record] >= 0 || entries[p.entry].paired) continue;
        entries[p.entry].paired = true;
        entry_of[p.record] = int64_t(p.entry);
        m.edited++;
        ok = write_seen(w, entries[p.entry].id, records[p.record]);
    }
    m.uids.resize(records.size());
    m.ids.resize(records.size());
    bool row_pending_paired = false;
    for (size_t r = 0; ok && r < records.size(); r++) {
        if (entry_of[r] >= 0) {
            Entry& e = entries[size_t(entry_of[r])];
            m.uids[r] = std::move(e.uid);  // each entry pairs once
            m.ids[r] = e.id;
            row_pending_paired = row_pending_paired || e.state == STORE_PENDING;
            continue;
        }
        m.uids[r] = store_new_uid();
        m.added++;
        ok = write_entry(store.db, w, m.uids[r], records[r], STORE_LIVE, &m.ids[r]);
    }
    for (const Entry& e : entries) {
        if (!ok) break;
        if (e.paired) continue;
        if (e.pending) {
            m.dropped++;
            ok = write_drop(w, e.id);
        } else {
            m.removed++;
            ok = write_state(w, e.id, STORE_REMOVED);
        }
    }
    // The pending entries left paired by their images, which they hold
    // already: live, all at once (an import's are as many as its cards).
    if (row_pending_paired) ok = ok && exec(store, "UPDATE card SET state = 0 WHERE state = 2", why);
    if (pending_ranges > 0) ok = ok && exec(store, "DELETE FROM pending", why);
    ok = ok && (!keep || keep_matched(store, hashes, m));
    if (!ok) {
        fail(store, why, "the card store cannot be written");
        exec(store, "ROLLBACK", nullptr);
        return false;
    }
    if (!exec(store, "COMMIT", why)) return false;
    if (match) *match = std::move(m);
    return true;
}

}  // namespace

bool store_match(Store& store, std::span<const CardRecord> records, StoreMatch* match, std::string* why) {
    std::vector<uint64_t> hashes(records.size());
    for (size_t r = 0; r < records.size(); r++) hashes[r] = image_hash(records[r]);
    return match_records(store, records, hashes, false, match, why);
}

void store_kept_read(Store& store, StoreKeptMatching* kept) { matched_read(store, kept); }

bool store_kept_holds(StoreKeptMatching& kept, std::span<const uint64_t> hashes, StoreMatch* match) {
    if (!kept.usable || kept.hashes.size() != hashes.size() ||
        !std::equal(hashes.begin(), hashes.end(), kept.hashes.begin()))
        return false;
    kept.match.exact = int(hashes.size());
    if (match) *match = std::move(kept.match);
    kept.usable = false;  // given away
    return true;
}

bool store_match_kept(Store& store, std::span<const uint64_t> hashes, StoreMatch* match) {
    StoreKeptMatching kept;
    matched_read(store, &kept);
    return store_kept_holds(kept, hashes, match);
}

bool store_match_again(Store& store, std::span<const CardRecord> records, std::span<const uint64_t> hashes,
                       StoreMatch* match, std::string* why) {
    return store_match_kept(store, hashes, match) || match_records(store, records, hashes, true, match, why);
}

uint64_t store_image_hash(const CardRecord& card) { return image_hash(card); }

namespace {

// The images of many cards made ready for their rows (hashed and packed)
// side by side, before the writes, which SQLite makes one at a time. Each
// task packs its share of the cards into a buffer of its own.
struct PackedImages {
    std::vector<uint64_t> hashes;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;  // one per task, only its packed part written
    std::vector<const uint8_t*> images;         // the packed image of each card
    std::vector<uint16_t> sizes;

    // Those made ahead (store_pack) of all the cards, for the cards `order` takes.
    PackedImages(const StorePacked& packed, const std::vector<size_t>& order)
        : hashes(order.size()), images(order.size()), sizes(order.size()) {
        for (size_t k = 0; k < order.size(); k++) {
            hashes[k] = packed.hashes[order[k]];
            images[k] = packed.bytes.get() + packed.offsets[order[k]];
            sizes[k] = packed.sizes[order[k]];
        }
    }
    PackedImages(std::span<const StoreCard> cards, const std::vector<size_t>& order)
        : hashes(order.size()), images(order.size()), sizes(order.size()) {
        // Below this many a card, threads cost more than they save.
        constexpr size_t PER_TASK_MIN = 2048, TASKS_MAX = 8;
        const size_t tasks = std::clamp(order.size() / PER_TASK_MIN, size_t(1), std::min(TASKS_MAX, side_by_side_width()));
        buffers.resize(tasks);
        side_by_side(tasks, [&](size_t t) {
            const size_t from = order.size() * t / tasks, to = order.size() * (t + 1) / tasks;
            buffers[t].reset(new uint8_t[(to - from) * IMAGE_PACKED_MAX]);
            uint8_t* buffer = buffers[t].get();
            size_t used = 0;
            for (size_t k = from; k < to; k++) {
                const CardRecord& card = cards[order[k]].card;
                hashes[k] = image_hash(card);
                sizes[k] = uint16_t(
                    image_pack(card, std::span<uint8_t, IMAGE_PACKED_MAX>(buffer + used, IMAGE_PACKED_MAX)));
                used += sizes[k];
            }
            for (size_t k = from, at = 0; k < to; at += sizes[k], k++) images[k] = buffer + at;
        });
    }
};

// An insert's step: every parameter is bound again before the next.
bool insert_done(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

// The k-th card of `images` as a new live entry; its row id in *id.
bool write_packed(sqlite3* db, MatchWriter& w, const std::string& uid, const PackedImages& images, size_t k,
                  int64_t* id) {
    sqlite3_bind_text(w.insert.stmt, 1, uid.data(), int(uid.size()), SQLITE_STATIC);
    sqlite3_bind_int64(w.insert.stmt, 2, int64_t(images.hashes[k]));
    sqlite3_bind_int(w.insert.stmt, 3, STORE_LIVE);
    sqlite3_bind_blob(w.insert.stmt, 4, images.images[k], images.sizes[k], SQLITE_STATIC);
    if (!insert_done(w.insert.stmt)) return false;
    *id = sqlite3_last_insert_rowid(db);
    return true;
}

// The card's entry, pending, with its UID; a UID that is taken already (the
// same card came in twice) is replaced by a new one. Its row id in *id.
bool write_pending(sqlite3* db, MatchWriter& w, StoreCard& card, const PackedImages& images, size_t k,
                   int64_t* id) {
    if (card.uid.empty()) card.uid = store_new_uid();
    if (write_packed(db, w, card.uid, images, k, id)) return true;
    if (sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE) return false;
    card.uid = store_new_uid();
    return write_packed(db, w, card.uid, images, k, id);
}

bool write_kept(Statement& kept, Statement& original, int64_t id, const StoreCard& card) {
    bool ok = true;
    for (size_t i = 0; ok && i < card.kept.size(); i++) {
        sqlite3_bind_int64(kept.stmt, 1, id);
        sqlite3_bind_int64(kept.stmt, 2, int64_t(i));
        sqlite3_bind_text(kept.stmt, 3, card.kept[i].data(), int(card.kept[i].size()), SQLITE_STATIC);
        ok = insert_done(kept.stmt);
    }
    for (const StoreOriginal& o : card.originals) {
        if (!ok) break;
        sqlite3_bind_int64(original.stmt, 1, id);
        sqlite3_bind_int64(original.stmt, 2, int64_t(o.fields));
        sqlite3_bind_blob(original.stmt, 3, o.stored.data(), int(o.stored.size()), SQLITE_STATIC);
        sqlite3_bind_text(original.stmt, 4, o.lines.data(), int(o.lines.size()), SQLITE_STATIC);
        ok = insert_done(original.stmt);
    }
    return ok;
}

// The cards `wanted` takes, in card order, each with a UID (a new one
// where it has none). Entries made in record order keep a later matching's
// walk over them in step with the records.
template <typename Wanted>
std::vector<size_t> given_uids(std::span<StoreCard> cards, Wanted wanted) {
    std::vector<size_t> order;
    for (size_t k = 0; k < cards.size(); k++) {
        if (!wanted(cards[k])) continue;
        if (cards[k].uid.empty()) cards[k].uid = store_new_uid();
        order.push_back(k);
    }
    return order;
}

bool keeps_something(const StoreCard& card) {
    return !card.uid.empty() || !card.kept.empty() || !card.originals.empty();
}

}  // namespace

bool store_pending_begin(Store& store, StorePendingWrite& w, std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    w.store = &store;
    w.first = INT64_MAX;
    w.last = 0;
    return true;
}

namespace {

bool pending_add(StorePendingWrite& w, std::span<StoreCard> cards, const std::vector<size_t>& order,
                 const PackedImages& images, std::string* why) {
    Store& store = *w.store;
    MatchWriter writer(store.db);
    Statement kept(store.db, "INSERT INTO kept(card, seq, line) VALUES(?, ?, ?)");
    Statement original(store.db, "INSERT OR REPLACE INTO original(card, fields, stored, lines) VALUES(?, ?, ?, ?)");
    bool ok = writer.ready() && kept && original;
    for (size_t k = 0; ok && k < order.size(); k++) {
        int64_t id = 0;
        StoreCard& card = cards[order[k]];
        ok = write_pending(store.db, writer, card, images, k, &id) && write_kept(kept, original, id, card);
        w.first = std::min(w.first, id);
        w.last = std::max(w.last, id);
    }
    return ok || fail(store, why, "the card store cannot be written");
}

}  // namespace

bool store_pending_add(StorePendingWrite& w, std::span<StoreCard> cards, std::string* why) {
    const std::vector<size_t> order = given_uids(cards, keeps_something);
    return order.empty() || pending_add(w, cards, order, PackedImages(cards, order), why);
}

StorePacked store_pack(std::span<const StoreCard> cards) {
    StorePacked packed;
    packed.hashes.resize(cards.size());
    packed.offsets.resize(cards.size());
    packed.sizes.resize(cards.size());
    packed.bytes.reset(new uint8_t[cards.size() * IMAGE_PACKED_MAX]);
    uint32_t used = 0;
    for (size_t k = 0; k < cards.size(); k++) {
        packed.hashes[k] = image_hash(cards[k].card);
        packed.offsets[k] = used;
        packed.sizes[k] = uint16_t(image_pack(
            cards[k].card, std::span<uint8_t, IMAGE_PACKED_MAX>(packed.bytes.get() + used, IMAGE_PACKED_MAX)));
        used += packed.sizes[k];
    }
    return packed;
}

bool store_pending_add(StorePendingWrite& w, std::span<StoreCard> cards, const StorePacked& packed,
                       std::string* why) {
    if (cards.size() > packed.hashes.size()) return store_pending_add(w, cards, why);  // not all made ahead
    const std::vector<size_t> order = given_uids(cards, keeps_something);
    return order.empty() || pending_add(w, cards, order, PackedImages(packed, order), why);
}

bool store_pending_end(StorePendingWrite& w, std::string* why) {
    Store& store = *w.store;
    w.store = nullptr;
    bool ok = true;
    if (w.last > 0) {
        Statement range(store.db, "INSERT INTO pending(first, last) VALUES(?, ?)");
        ok = bool(range);
        if (ok) {
            sqlite3_bind_int64(range.stmt, 1, w.first);
            sqlite3_bind_int64(range.stmt, 2, w.last);
            ok = step_done(range.stmt);
        }
    }
    if (ok && exec(store, "COMMIT", why)) return true;
    if (!ok) fail(store, why, "the card store cannot be written");
    exec(store, "ROLLBACK", nullptr);
    return false;
}

void store_pending_cancel(StorePendingWrite& w) {
    if (w.store != nullptr) exec(*w.store, "ROLLBACK", nullptr);
    w.store = nullptr;
}

StorePendingWrite::~StorePendingWrite() { store_pending_cancel(*this); }

bool store_add_pending(Store& store, std::span<StoreCard> cards, std::string* why) {
    if (std::none_of(cards.begin(), cards.end(), keeps_something)) return true;
    StorePendingWrite w;
    return store_pending_begin(store, w, why) && store_pending_add(w, cards, why) &&
        store_pending_end(w, why);
}

bool store_settle_begin(Store& store, std::span<StoreCard> cards, std::string* why) {
    const std::vector<size_t> order = given_uids(cards, [](const StoreCard& card) { return card.uid.empty(); });
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    MatchWriter w(store.db);
    bool ok = w.ready();
    const PackedImages images(cards, order);
    for (size_t k = 0; ok && k < order.size(); k++) {
        int64_t id = 0;
        ok = write_packed(store.db, w, cards[order[k]].uid, images, k, &id);
    }
    ok = ok && exec(store, "DELETE FROM pending", why);
    if (!ok) {
        fail(store, why, "the card store cannot be written");
        exec(store, "ROLLBACK", nullptr);
    }
    return ok;
}

bool store_settle_end(Store& store, bool records_written, std::string* why) {
    return exec(store, records_written ? "COMMIT" : "ROLLBACK", why) && records_written;
}

bool store_settle_pending(Store& store, std::span<StoreCard> cards, std::string* why) {
    return store_settle_begin(store, cards, why) && store_settle_end(store, true, why);
}

bool store_kept(Store& store, std::string_view uid, std::vector<std::string>* kept,
                std::vector<StoreOriginal>* originals, std::string* why) {
    Statement lines(store.db,
                    "SELECT line FROM kept JOIN card ON card.id = kept.card WHERE card.uid = ? ORDER BY seq");
    Statement fields(store.db,
                     "SELECT fields, stored, lines FROM original JOIN card ON card.id = original.card"
                     " WHERE card.uid = ? ORDER BY fields");
    if (!lines || !fields) return fail(store, why, "the card store cannot be read");
    sqlite3_bind_text(lines.stmt, 1, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(fields.stmt, 1, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
    kept->clear();
    originals->clear();
    while (sqlite3_step(lines.stmt) == SQLITE_ROW)
        kept->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(lines.stmt, 0)),
                           size_t(sqlite3_column_bytes(lines.stmt, 0)));
    while (sqlite3_step(fields.stmt) == SQLITE_ROW) {
        StoreOriginal o;
        o.fields = uint32_t(sqlite3_column_int64(fields.stmt, 0));
        o.stored.assign(static_cast<const char*>(sqlite3_column_blob(fields.stmt, 1)),
                        size_t(sqlite3_column_bytes(fields.stmt, 1)));
        o.lines.assign(reinterpret_cast<const char*>(sqlite3_column_text(fields.stmt, 2)),
                          size_t(sqlite3_column_bytes(fields.stmt, 2)));
        originals->push_back(std::move(o));
    }
    return true;
}

namespace {

// What the store keeps of the cards with ids from `first` to `last`, read
// through db (store_kept_all); false when it cannot be read.
bool kept_rows(sqlite3* db, int64_t first, int64_t last, StoreKeptById* by_id) {
    // Of the live cards only, though the rows of the others are few.
    Statement lines(db, "SELECT card, line FROM kept WHERE card BETWEEN ? AND ? ORDER BY card, seq");
    Statement fields(db, "SELECT card, fields, stored, lines FROM original WHERE card BETWEEN ? AND ?"
                         " ORDER BY card, fields");
    if (!lines || !fields) return false;
    for (sqlite3_stmt* stmt : {lines.stmt, fields.stmt}) {
        sqlite3_bind_int64(stmt, 1, first);
        sqlite3_bind_int64(stmt, 2, last);
    }
    auto text = [](sqlite3_stmt* stmt, int column) {
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                           size_t(sqlite3_column_bytes(stmt, column)));
    };
    // The rows come card by card: one look-up for each card's run of rows.
    int64_t id = 0;
    StoreKept* card = nullptr;
    auto card_of = [&](sqlite3_stmt* stmt) -> StoreKept& {
        const int64_t row = sqlite3_column_int64(stmt, 0);
        if (card == nullptr || row != id) {
            id = row;
            card = &(*by_id)[id];
        }
        return *card;
    };
    int rc;
    while ((rc = sqlite3_step(lines.stmt)) == SQLITE_ROW) card_of(lines.stmt).kept.push_back(text(lines.stmt, 1));
    if (rc != SQLITE_DONE) return false;
    card = nullptr;
    while ((rc = sqlite3_step(fields.stmt)) == SQLITE_ROW) {
        StoreOriginal& o = card_of(fields.stmt).originals.emplace_back();
        o.fields = uint32_t(sqlite3_column_int64(fields.stmt, 1));
        o.stored.assign(static_cast<const char*>(sqlite3_column_blob(fields.stmt, 2)),
                        size_t(sqlite3_column_bytes(fields.stmt, 2)));
        o.lines = text(fields.stmt, 3);
    }
    return rc == SQLITE_DONE;
}

// One share of the cards read on a connection of its own.
struct KeptShare {
    int64_t first = 0, last = 0;
    StoreKeptById by_id;
    bool read = false;
};

void read_share(const char* path, KeptShare& share) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10000);
        share.read = kept_rows(db, share.first, share.last, &share.by_id);
    }
    sqlite3_close(db);
}

}  // namespace

bool store_kept_all(Store& store, StoreKeptById* by_id, std::string* why) {
    constexpr int64_t SHARE_CARDS_MIN = 8192;
    constexpr size_t SHARES_MAX = 4;
    by_id->clear();
    bool ok = false;
    const int64_t first = single_int(store, "SELECT coalesce(min(card), 0) FROM kept", &ok);
    const int64_t last = ok ? single_int(store, "SELECT coalesce(max(card), 0) FROM kept", &ok) : 0;
    if (!ok) return fail(store, why, "the card store cannot be read");
    // A store of many cards in a file (not a copy in memory) is read in
    // shares side by side, each on a connection of its own; the card lock
    // keeps every writer away meanwhile.
    const char* path = sqlite3_db_filename(store.db, "main");
    const int64_t most = int64_t(std::min(SHARES_MAX, side_by_side_width()));
    const size_t shares =
        path == nullptr || *path == '\0' ? 1 : size_t(std::clamp<int64_t>((last - first) / SHARE_CARDS_MIN, 1, most));
    if (shares == 1)
        return kept_rows(store.db, INT64_MIN, INT64_MAX, by_id) || fail(store, why, "the card store cannot be read");
    std::vector<KeptShare> parts(shares);
    for (size_t k = 0; k < shares; ++k) {
        parts[k].first = k == 0 ? INT64_MIN : first + (last - first) * int64_t(k) / int64_t(shares) + 1;
        parts[k].last = k + 1 == shares ? INT64_MAX : first + (last - first) * int64_t(k + 1) / int64_t(shares);
    }
    side_by_side(shares, [&](size_t k) { read_share(path, parts[k]); });
    for (KeptShare& part : parts) {
        if (!part.read) return fail(store, why, "the card store cannot be read");
        by_id->merge(part.by_id);
    }
    return true;
}

bool store_removed_uids(Store& store, std::vector<std::string>* uids, std::string* why) {
    Statement rows(store.db, "SELECT uid FROM card WHERE state = 1");
    if (!rows) return fail(store, why, "the card store cannot be read");
    int rc;
    while ((rc = sqlite3_step(rows.stmt)) == SQLITE_ROW)
        uids->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows.stmt, 0)),
                           size_t(sqlite3_column_bytes(rows.stmt, 0)));
    return rc == SQLITE_DONE || fail(store, why, "the card store cannot be read");
}

bool store_has_uid(Store& store, std::string_view uid) {
    Statement row(store.db, "SELECT 1 FROM card WHERE uid = ? AND state != 1");
    if (!row) return false;
    sqlite3_bind_text(row.stmt, 1, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
    return sqlite3_step(row.stmt) == SQLITE_ROW;
}

std::string store_fields_image(const CardRecord& card, uint32_t fields) {
    std::string image;
    for (int f = 0; f < CARD_FIELDS; f++) {
        if (!(fields & store_field_bit(CardField(f)))) continue;
        image += card_field_text(card, CardField(f));
        image += '\0';
    }
    return image;
}

std::string store_new_uid() {
    // The kernel's random bytes, fetched for many UIDs at once.
    thread_local std::array<uint8_t, 4096> pool;
    thread_local size_t used = pool.size();
    if (used == pool.size()) {
        size_t got = 0;
        while (got < pool.size()) {
            const ssize_t n = getrandom(pool.data() + got, pool.size() - got, 0);
            if (n > 0) got += size_t(n);
        }
        used = 0;
    }
    uint8_t b[16];
    std::memcpy(b, pool.data() + used, sizeof b);
    std::memset(pool.data() + used, 0, sizeof b);  // each byte given out once
    used += sizeof b;
    b[6] = uint8_t((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = uint8_t((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char HEX[] = "0123456789abcdef";
    std::string uid;
    for (int i = 0; i < 16; i++) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
        uid += HEX[b[i] >> 4];
        uid += HEX[b[i] & 15];
    }
    return uid;
}

int store_likeness(const CardRecord& a, const CardRecord& b) {
    int same = 0, filled = 0;
    for (int f = 0; f < CARD_FIELDS; f++) {
        const CardField field = CardField(f);
        const std::string_view x = card_field_text(a, field), y = card_field_text(b, field);
        if (x.empty() && y.empty()) continue;
        int weight = 1;
        if (field == CF_NAME) weight = 4;
        else if (field == CF_KANA || field == CF_COMPANY1 || field == CF_TEL_MAIN) weight = 3;
        else if (field >= CF_TEL_PAGER && field <= CF_FAX) weight = 2;
        filled += weight;
        if (x == y) same += weight;
    }
    return filled == 0 ? 100 : same * 100 / filled;
}

bool store_synced_list(Store& store, std::string_view target, std::vector<StoreSynced>* rows, std::string* why) {
    Statement list(store.db,
                   "SELECT card.uid, card.state, synced.href, synced.etag, synced.hash, synced.base FROM synced"
                   " JOIN card ON card.id = synced.card WHERE synced.target = ? AND card.state != 2");
    if (!list) return fail(store, why, "the card store cannot be read");
    sqlite3_bind_text(list.stmt, 1, target.data(), int(target.size()), SQLITE_TRANSIENT);
    auto text = [&](int column) {
        const unsigned char* t = sqlite3_column_text(list.stmt, column);
        return t ? std::string(reinterpret_cast<const char*>(t), size_t(sqlite3_column_bytes(list.stmt, column)))
                 : std::string();
    };
    rows->clear();
    int rc;
    while ((rc = sqlite3_step(list.stmt)) == SQLITE_ROW) {
        StoreSynced row;
        row.uid = text(0);
        row.removed = sqlite3_column_int(list.stmt, 1) == STORE_REMOVED;
        row.href = text(2);
        row.etag = text(3);
        row.hash = text(4);
        const size_t n = std::min(size_t(sqlite3_column_bytes(list.stmt, 5)), row.base.bytes.size());
        if (n > 0) std::memcpy(row.base.bytes.data(), sqlite3_column_blob(list.stmt, 5), n);
        rows->push_back(std::move(row));
    }
    return rc == SQLITE_DONE || fail(store, why, "the card store cannot be read");
}

bool store_synced_put(Store& store, std::string_view target, std::span<const StoreSynced> rows, std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    Statement put(store.db,
                  "INSERT OR REPLACE INTO synced(card, target, href, etag, hash, base)"
                  " SELECT id, ?, ?, ?, ?, ? FROM card WHERE uid = ?");
    bool ok = bool(put);
    for (const StoreSynced& row : rows) {
        if (!ok) break;
        sqlite3_bind_text(put.stmt, 1, target.data(), int(target.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put.stmt, 2, row.href.data(), int(row.href.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put.stmt, 3, row.etag.data(), int(row.etag.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put.stmt, 4, row.hash.data(), int(row.hash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(put.stmt, 5, row.base.bytes.data(), int(row.base.bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(put.stmt, 6, row.uid.data(), int(row.uid.size()), SQLITE_TRANSIENT);
        ok = step_done(put.stmt);
    }
    return end_transaction(store, ok, why);
}

bool store_synced_forget(Store& store, std::string_view target, std::span<const std::string> uids,
                         std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    Statement forget(store.db,
                     "DELETE FROM synced WHERE target = ? AND card = (SELECT id FROM card WHERE uid = ?)");
    bool ok = bool(forget);
    for (const std::string& uid : uids) {
        if (!ok) break;
        sqlite3_bind_text(forget.stmt, 1, target.data(), int(target.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(forget.stmt, 2, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
        ok = step_done(forget.stmt);
    }
    // A tombstone no target knows any more has done its work.
    ok = ok && exec(store, "DELETE FROM card WHERE state = 1 AND id NOT IN (SELECT card FROM synced)", why);
    return end_transaction(store, ok, why);
}

bool store_target_token(Store& store, std::string_view target, std::string* token, std::string* why) {
    Statement get(store.db, "SELECT token FROM target WHERE name = ?");
    if (!get) return fail(store, why, "the card store cannot be read");
    sqlite3_bind_text(get.stmt, 1, target.data(), int(target.size()), SQLITE_TRANSIENT);
    token->clear();
    if (sqlite3_step(get.stmt) == SQLITE_ROW && sqlite3_column_text(get.stmt, 0) != nullptr)
        token->assign(reinterpret_cast<const char*>(sqlite3_column_text(get.stmt, 0)),
                      size_t(sqlite3_column_bytes(get.stmt, 0)));
    return true;
}

bool store_target_set_token(Store& store, std::string_view target, std::string_view token, std::string* why) {
    Statement set(store.db, "INSERT OR REPLACE INTO target(name, token) VALUES(?, ?)");
    if (!set) return fail(store, why, "the card store cannot be written");
    sqlite3_bind_text(set.stmt, 1, target.data(), int(target.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(set.stmt, 2, token.data(), int(token.size()), SQLITE_TRANSIENT);
    return step_done(set.stmt) || fail(store, why, "the card store cannot be written");
}

bool store_seen_put(Store& store, std::span<const StoreSeen> cards, std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    Statement seen(store.db, "UPDATE card SET hash = ?, image = ? WHERE uid = ? AND state = 0");
    bool ok = bool(seen);
    for (const StoreSeen& c : cards) {
        if (!ok) break;
        std::array<uint8_t, IMAGE_PACKED_MAX> packed;
        const size_t size = image_pack(c.card, packed);
        sqlite3_bind_int64(seen.stmt, 1, int64_t(image_hash(c.card)));
        sqlite3_bind_blob(seen.stmt, 2, packed.data(), int(size), SQLITE_STATIC);
        sqlite3_bind_text(seen.stmt, 3, c.uid.data(), int(c.uid.size()), SQLITE_TRANSIENT);
        ok = step_done(seen.stmt);
    }
    return end_transaction(store, ok, why);
}

bool store_kept_replace(Store& store, std::span<const StoreCard> cards, std::string* why) {
    if (cards.empty()) return true;
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    Statement find(store.db, "SELECT id FROM card WHERE uid = ? AND state = 0");
    Statement drop_kept(store.db, "DELETE FROM kept WHERE card = ?");
    Statement drop_original(store.db, "DELETE FROM original WHERE card = ?");
    Statement kept(store.db, "INSERT INTO kept(card, seq, line) VALUES(?, ?, ?)");
    Statement original(store.db, "INSERT OR REPLACE INTO original(card, fields, stored, lines) VALUES(?, ?, ?, ?)");
    bool ok = find && drop_kept && drop_original && kept && original;
    for (const StoreCard& c : cards) {
        if (!ok) break;
        sqlite3_bind_text(find.stmt, 1, c.uid.data(), int(c.uid.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(find.stmt);
        const int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(find.stmt, 0) : 0;
        sqlite3_reset(find.stmt);
        if (rc != SQLITE_ROW) {
            ok = rc == SQLITE_DONE;  // no live card of that UID: nothing to keep
            continue;
        }
        sqlite3_bind_int64(drop_kept.stmt, 1, id);
        sqlite3_bind_int64(drop_original.stmt, 1, id);
        ok = step_done(drop_kept.stmt) && step_done(drop_original.stmt) && write_kept(kept, original, id, c);
    }
    return end_transaction(store, ok, why);
}

bool store_drop_tombstones(Store& store, std::span<const std::string> uids, std::string* why) {
    if (!exec(store, "BEGIN IMMEDIATE", why)) return false;
    Statement drop(store.db, "DELETE FROM card WHERE uid = ? AND state = 1");
    bool ok = bool(drop);
    for (const std::string& uid : uids) {
        if (!ok) break;
        sqlite3_bind_text(drop.stmt, 1, uid.data(), int(uid.size()), SQLITE_TRANSIENT);
        ok = step_done(drop.stmt);
    }
    return end_transaction(store, ok, why);
}
