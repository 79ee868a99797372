// The card store: records matched to entries across the program's edits,
// moves and removals (the UIDs follow the cards), imports that reached the
// card file and ones that did not, and a store that cannot be read set
// aside and made anew.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exchange/store.h"
#include "tests/support/scratch_dir.h"

namespace {

CardRecord card(const char* name, const char* company = "", const char* tel = "") {
    CardRecord c;
    record_clear(c);
    card_field_set(c, CF_NAME, name);
    card_field_set(c, CF_COMPANY1, company);
    card_field_set(c, CF_TEL_MAIN, tel);
    return c;
}

struct Opened {
    ScratchDir dir;
    Store store;
    std::string note, why;
    Opened() { EXPECT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why; }
    ~Opened() { store_close(store); }
    StoreMatch match(const std::vector<CardRecord>& records) {
        StoreMatch m;
        EXPECT_TRUE(store_match(store, records, &m, &why)) << why;
        return m;
    }
};

TEST(Store, UidsFollowTheCardsThroughEditsMovesAndRemovals) {
    Opened s;
    std::vector<CardRecord> cards = {card("Aoki", "Alpha", "03-1111-1111"), card("Baba", "Beta", "03-2222-2222"),
                                     card("Chiba", "Gamma", "03-3333-3333"), card("Doi", "Delta", "03-4444-4444")};
    const StoreMatch first = s.match(cards);
    ASSERT_EQ(first.uids.size(), 4u);
    EXPECT_EQ(first.added, 4);
    for (size_t i = 0; i < 4; i++)
        for (size_t j = i + 1; j < 4; j++) EXPECT_NE(first.uids[i], first.uids[j]);

    // Baba removed the program's way (the last record moves into the hole),
    // Aoki's company edited, a new card appended.
    std::vector<CardRecord> now = {card("Aoki", "Alpha Ltd.", "03-1111-1111"), card("Doi", "Delta", "03-4444-4444"),
                                   card("Chiba", "Gamma", "03-3333-3333"), card("Eto", "Epsilon", "")};
    const StoreMatch second = s.match(now);
    EXPECT_EQ(second.exact, 2);
    EXPECT_EQ(second.edited, 1);
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(second.removed, 1);
    EXPECT_EQ(second.uids[0], first.uids[0]);
    EXPECT_EQ(second.uids[1], first.uids[3]);
    EXPECT_EQ(second.uids[2], first.uids[2]);
    EXPECT_NE(second.uids[3], first.uids[1]);

    // Nothing changed: every record pairs by its bytes.
    const StoreMatch third = s.match(now);
    EXPECT_EQ(third.exact, 4);
    EXPECT_EQ(third.uids, second.uids);
}

std::vector<uint64_t> hashes_of(const std::vector<CardRecord>& records) {
    std::vector<uint64_t> hashes;
    for (const CardRecord& r : records) hashes.push_back(store_image_hash(r));
    return hashes;
}

void run_sql(Store& store, const char* sql) {
    ASSERT_EQ(sqlite3_exec(store.db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
}

// Writes `to` over the UID `from` in the kept matching's pairs.
void plant(Store& store, const std::string& from, const std::string& to) {
    sqlite3_stmt* row = nullptr;
    sqlite3_prepare_v2(store.db, "SELECT pairs FROM matched", -1, &row, nullptr);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW) << "no matching kept";
    std::string pairs(static_cast<const char*>(sqlite3_column_blob(row, 0)), size_t(sqlite3_column_bytes(row, 0)));
    sqlite3_finalize(row);
    const size_t at = pairs.find(from);
    ASSERT_NE(at, std::string::npos);
    pairs.replace(at, from.size(), to);
    sqlite3_prepare_v2(store.db, "UPDATE matched SET pairs = ?", -1, &row, nullptr);
    sqlite3_bind_blob(row, 1, pairs.data(), int(pairs.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(row), SQLITE_DONE);
    sqlite3_finalize(row);
}

// A matching kept for the next command stands only while nothing it relied
// on changed: each case changes the records or the entries after a kept
// matching, and the next one must find what a full matching finds. A
// matching that stands is told by a UID planted in what it kept.
TEST(Store, AKeptMatchingStandsOnlyWhileNothingChanged) {
    const std::vector<CardRecord> cards = {card("Aoki", "Alpha", "03-1111-1111"), card("Baba", "Beta", "03-2222-2222"),
                                           card("Chiba", "Gamma", "03-3333-3333")};
    struct Case {
        const char* what;
        std::vector<CardRecord> records;  // the card file's records next time
        const char* sql;                  // run on the store before, or nullptr
        bool add_pending;                 // an import's entry written before
        bool stands;
    };
    const Case cases[] = {
        {"nothing changed", cards, nullptr, false, true},
        {"a record edited in place", {cards[0], card("Baba", "Beta Ltd.", "03-2222-2222"), cards[2]}, nullptr, false,
         false},
        {"two records swapped", {cards[1], cards[0], cards[2]}, nullptr, false, false},
        {"the last record removed", {cards[0], cards[1]}, nullptr, false, false},
        {"an entry's UID changed", cards, "UPDATE card SET uid = 'changed' WHERE id = 2", false, false},
        {"a tombstone dropped", cards, "DELETE FROM card WHERE id = 1", false, false},
        {"an import pending", cards, nullptr, true, false},
    };
    for (const Case& c : cases) {
        Opened s;
        StoreMatch m;
        // Entry 1, a tombstone after the next matching.
        ASSERT_TRUE(store_match(s.store, std::vector<CardRecord>{card("Gone")}, &m, &s.why)) << s.why;
        ASSERT_TRUE(store_match_again(s.store, cards, hashes_of(cards), &m, &s.why)) << s.why;
        // Entries 2-4 hold the three cards now; their UIDs as kept, the
        // first planted (the length of a UID kept, so the image stays whole).
        const std::vector<std::string> before = m.uids;
        plant(s.store, before[0], std::string(before[0].size(), 'p'));
        if (c.sql) run_sql(s.store, c.sql);
        if (c.add_pending) {
            std::vector<StoreCard> in(1);
            in[0].card = card("Eto", "Epsilon");
            in[0].uid = "uid-eto";
            ASSERT_TRUE(store_add_pending(s.store, in, &s.why)) << s.why;
        }
        StoreMatch again;
        ASSERT_TRUE(store_match_again(s.store, c.records, hashes_of(c.records), &again, &s.why)) << s.why;
        if (c.stands) {
            EXPECT_EQ(again.uids, (std::vector<std::string>{std::string(before[0].size(), 'p'), before[1], before[2]}))
                << c.what;
            continue;
        }
        StoreMatch full;
        ASSERT_TRUE(store_match(s.store, c.records, &full, &s.why)) << s.why;
        EXPECT_EQ(again.uids, full.uids) << c.what;
        EXPECT_EQ(full.exact, int(c.records.size())) << c.what << ": the matching before wrote what it found";
        EXPECT_EQ(std::count(again.uids.begin(), again.uids.end(), std::string(before[0].size(), 'p')), 0) << c.what;
    }
}

// What the store keeps of many cards is read in shares side by side: every
// card's lines and originals, in their order, whichever share they fall in.
TEST(Store, KeptPropertiesOfManyCardsAreReadWhole) {
    Opened s;
    std::vector<StoreCard> in(20000);
    for (size_t k = 0; k < in.size(); ++k) {
        in[k].card = card(("Card" + std::to_string(k)).c_str());
        in[k].kept = {"EMAIL:a" + std::to_string(k) + "@example.com", "URL:https://localhost/" + std::to_string(k)};
        if (k % 7 == 0) in[k].originals.push_back({store_field_bit(CF_NAME), "x", "FN:x" + std::to_string(k)});
    }
    ASSERT_TRUE(store_add_pending(s.store, in, &s.why)) << s.why;
    StoreKeptById all;
    ASSERT_TRUE(store_kept_all(s.store, &all, &s.why)) << s.why;
    ASSERT_EQ(all.size(), in.size());
    size_t checked = 0;
    for (size_t k = 0; k < in.size(); k += 997, ++checked) {
        std::vector<std::string> kept;
        std::vector<StoreOriginal> originals;
        ASSERT_TRUE(store_kept(s.store, in[k].uid, &kept, &originals, &s.why)) << s.why;
        const auto found = std::find_if(all.begin(), all.end(), [&](const auto& entry) {
            return entry.second.kept == kept;
        });
        ASSERT_NE(found, all.end()) << k;
        EXPECT_EQ(found->second.originals.size(), originals.size()) << k;
        if (!originals.empty()) {
            EXPECT_EQ(found->second.originals[0].lines, originals[0].lines) << k;
        }
    }
    EXPECT_EQ(checked, 21u);
}

TEST(Store, EqualCardsPairInRecordOrderAndAStrangerIsNoEdit) {
    Opened s;
    const StoreMatch first = s.match({card("Same"), card("Same"), card("Ito", "Iota", "06-1234-5678")});
    // The second copy goes; the first keeps its UID. Ito's card replaced by
    // a card that shares nothing with it is a removal and a new card.
    const StoreMatch second = s.match({card("Same"), card("Kato", "Kappa", "011-111-1111")});
    EXPECT_EQ(second.uids[0], first.uids[0]);
    EXPECT_EQ(second.exact, 1);
    EXPECT_EQ(second.edited, 0);
    EXPECT_EQ(second.added, 1);
    EXPECT_EQ(second.removed, 2);
}

TEST(Store, AnImportsEntriesLiveOnlyWhenItsRecordsReachedTheCardFile) {
    Opened s;
    std::vector<StoreCard> in(2);
    in[0].card = card("Mori", "Mu");
    in[0].kept = {"EMAIL;TYPE=work:mori@example.com", "URL:https://localhost/"};
    in[0].originals = {{store_field_bit(CF_COMPANY1), store_fields_image(in[0].card, store_field_bit(CF_COMPANY1)),
                        "ORG:Mu Incorporated of a long name"}};
    in[1].card = card("Noda", "Nu");
    in[1].uid = "given-uid-1";
    ASSERT_TRUE(store_add_pending(s.store, in, &s.why)) << s.why;
    EXPECT_EQ(in[1].uid, "given-uid-1");
    ASSERT_FALSE(in[0].uid.empty());

    // Only Mori's record was appended (the import was cut off after it).
    const StoreMatch m = s.match({in[0].card});
    EXPECT_EQ(m.uids[0], in[0].uid);
    EXPECT_EQ(m.dropped, 1);
    EXPECT_EQ(m.removed, 0);

    std::vector<std::string> kept;
    std::vector<StoreOriginal> originals;
    ASSERT_TRUE(store_kept(s.store, in[0].uid, &kept, &originals, &s.why));
    EXPECT_EQ(kept, in[0].kept);
    ASSERT_EQ(originals.size(), 1u);
    EXPECT_EQ(originals[0].lines, "ORG:Mu Incorporated of a long name");
    EXPECT_EQ(originals[0].stored, std::string("Mu") + '\0');
    ASSERT_TRUE(store_kept(s.store, "given-uid-1", &kept, &originals, &s.why));
    EXPECT_TRUE(kept.empty());

    // A UID that is taken already gives the newcomer one of its own.
    std::vector<StoreCard> again(1);
    again[0].card = card("Mori", "Mu");
    again[0].uid = in[0].uid;
    ASSERT_TRUE(store_add_pending(s.store, again, &s.why));
    EXPECT_NE(again[0].uid, in[0].uid);
}

// An import whose records all reached the card file settles its entries
// without reading the card file again: what a matching would have found.
TEST(Store, AnImportSettledIsWhatAMatchingWouldFind) {
    Opened s;
    const StoreMatch before = s.match({card("Aoki")});
    std::vector<StoreCard> in(3);
    in[0].card = card("Mori", "Mu");
    in[0].kept = {"EMAIL;TYPE=work:mori@example.com"};
    in[1].card = card("Noda", "Nu");  // nothing to keep: its entry comes with the settling
    in[2].card = card("Oka", "Omicron");
    in[2].uid = before.uids[0];  // a UID taken already
    ASSERT_TRUE(store_add_pending(s.store, in, &s.why)) << s.why;
    EXPECT_TRUE(in[1].uid.empty());
    EXPECT_NE(in[2].uid, before.uids[0]);
    ASSERT_TRUE(store_settle_pending(s.store, in, &s.why)) << s.why;
    ASSERT_FALSE(in[1].uid.empty());

    const StoreMatch m = s.match({card("Aoki"), in[0].card, in[1].card, in[2].card});
    EXPECT_EQ(m.exact, 4);
    EXPECT_EQ(m.added + m.dropped + m.removed, 0);
    EXPECT_EQ(m.uids, (std::vector<std::string>{before.uids[0], in[0].uid, in[1].uid, in[2].uid}));
    // Live now: a record that goes later leaves a tombstone.
    const StoreMatch after = s.match({card("Aoki"), in[1].card, in[2].card});
    EXPECT_EQ(after.removed, 1);
    EXPECT_EQ(after.dropped, 0);
}

// A store of the third schema marked pending entries in their rows: it is
// brought to the current one, and such an entry still pairs by its bytes or
// is dropped.
TEST(Store, PendingRowsOfTheThirdSchemaAreStillPending) {
    ScratchDir dir;
    std::vector<StoreCard> in(2);
    in[0].card = card("Mori", "Mu");
    in[0].uid = "uid-mori";
    in[1].card = card("Noda", "Nu");
    in[1].uid = "uid-noda";
    {
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        ASSERT_TRUE(store_add_pending(store, in, &why)) << why;
        store_close(store);
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file(STORE_FILE).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE card SET state = 2; DROP TABLE pending; PRAGMA user_version = 3;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (int run = 0; run < 2; ++run) {
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        StoreMatch m;
        ASSERT_TRUE(store_match(store, std::vector<CardRecord>{in[0].card}, &m, &why)) << why;
        EXPECT_EQ(m.uids, std::vector<std::string>{"uid-mori"});
        EXPECT_EQ(m.exact, 1);
        EXPECT_EQ(m.dropped, run == 0 ? 1 : 0);
        EXPECT_FALSE(store_has_uid(store, "uid-noda"));
        store_close(store);
    }
}

TEST(Store, AStoreThatCannotBeReadIsSetAsideAndMadeAnew) {
    const std::vector<std::string> not_stores = {
        std::string("this is not a database, only text\n"),
        std::string("SQLite format 3") + std::string(1, '\0') + std::string(200, 'x'),
    };
    for (const std::string& bytes : not_stores) {
        ScratchDir dir;
        std::ofstream(dir.file(STORE_FILE), std::ios::binary) << bytes;
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        EXPECT_NE(note.find("damaged-1"), std::string::npos) << note;
        std::ifstream aside(dir.file(std::string(STORE_FILE) + ".damaged-1"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bytes);
        StoreMatch m;
        EXPECT_TRUE(store_match(store, std::vector<CardRecord>{card("Ueda")}, &m, &why)) << why;
        EXPECT_EQ(m.added, 1);
        store_close(store);
    }
}

// A store whose schema cannot be written now (a full disk; here its journal
// cannot be made) is sound: the open fails and nothing is set aside, so
// that a retry once there is room finds the store where it was.
TEST(Store, AStoreThatCannotBeWrittenNowIsNotSetAside) {
    for (const bool empty_file : {false, true}) {
        ScratchDir dir;
        if (empty_file) std::ofstream(dir.file(STORE_FILE), std::ios::binary);
        std::filesystem::create_directory(dir.file(std::string(STORE_FILE) + "-journal"));
        Store store;
        std::string note, why;
        if (store_open(store, dir.path.string(), &note, &why)) {
            ADD_FAILURE() << "opened although its schema cannot be written";
            store_close(store);
        }
        EXPECT_EQ(note, "") << empty_file;
        EXPECT_FALSE(std::filesystem::exists(dir.file(std::string(STORE_FILE) + ".damaged-1"))) << empty_file;
        std::filesystem::remove(dir.file(std::string(STORE_FILE) + "-journal"));
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        EXPECT_EQ(note, "") << empty_file;
        store_close(store);
    }
}

// A store of the first schema (the images in a table of their own, whole)
// is brought to the current one: its cards keep their UIDs, edits are
// still found by likeness.
TEST(Store, AStoreOfTheFirstSchemaKeepsItsEntries) {
    const CardRecord aoki = card("Aoki", "Alpha", "03-1111-1111"), baba = card("Baba", "Beta", "03-2222-2222");
    sqlite3* db = nullptr;
    ScratchDir old;
    ASSERT_EQ(sqlite3_open(old.file(STORE_FILE).c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE card(id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, hash INTEGER NOT NULL,"
                           " state INTEGER NOT NULL);"
                           "CREATE TABLE seen(card INTEGER PRIMARY KEY, image BLOB NOT NULL);"
                           "CREATE TABLE kept(card INTEGER NOT NULL, seq INTEGER NOT NULL, line TEXT NOT NULL,"
                           " PRIMARY KEY(card, seq)) WITHOUT ROWID;"
                           "CREATE TABLE original(card INTEGER NOT NULL, fields INTEGER NOT NULL, stored BLOB NOT NULL,"
                           " lines TEXT NOT NULL, PRIMARY KEY(card, fields)) WITHOUT ROWID;"
                           "CREATE TABLE synced(card INTEGER NOT NULL, target TEXT NOT NULL, href TEXT, etag TEXT,"
                           " hash TEXT, PRIMARY KEY(card, target)) WITHOUT ROWID;"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* insert = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO seen(card, image) VALUES(?, ?)", -1, &insert, nullptr), SQLITE_OK);
    const CardRecord* images[] = {&aoki, &baba};
    for (int k = 0; k < 2; ++k) {
        const std::string row = "INSERT INTO card(id, uid, hash, state) VALUES(" + std::to_string(k + 1) + ", 'uid-" +
            std::to_string(k + 1) + "', 0, 0)";
        ASSERT_EQ(sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_bind_int(insert, 1, k + 1);
        sqlite3_bind_blob(insert, 2, images[k]->bytes.data(), int(images[k]->bytes.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
    Store store;
    std::string note, why;
    ASSERT_TRUE(store_open(store, old.path.string(), &note, &why)) << why;
    EXPECT_EQ(note, "");
    // The hashes written by hand match no record: both pair by likeness
    // from their images, Baba's company edited since.
    StoreMatch m;
    ASSERT_TRUE(store_match(store, std::vector<CardRecord>{aoki, card("Baba", "Beta Ltd.", "03-2222-2222")}, &m, &why))
        << why;
    EXPECT_EQ(m.edited, 2);
    EXPECT_EQ(m.uids, (std::vector<std::string>{"uid-1", "uid-2"}));
    store_close(store);
}

TEST(Store, LikenessWeighsNamesAndNumbers) {
    struct Case {
        CardRecord a, b;
        bool same;
    };
    const Case cases[] = {
        {card("Ota", "Omega", "03-1"), card("Ota", "Omega Co.", "03-1"), true},  // company edited
        {card("Ota", "Omega", "03-1"), card("Ota", "Omega", "03-2"), true},      // number edited
        {card("Ota", "Omega", "03-1"), card("Abe", "Omega", "03-9"), false},     // another person
        {card("Ota"), card("Ota"), true},
        {card(""), card(""), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store_likeness(c.a, c.b) >= STORE_LIKE_MIN, c.same) << card_field_text(c.a, CF_NAME);
}

}  // namespace

// What a sync target saw: recorded, listed with the tombstones, forgotten;
// a tombstone no target knows is dropped, one a target still knows stays.
TEST(Store, SyncTargetsRecordsAndTombstones) {
    Opened s;
    StoreMatch m = s.match({card("A"), card("B"), card("C")});
    std::vector<StoreSynced> rows(2);
    rows[0].uid = m.uids[0];
    rows[0].href = "/b/a.vcf";
    rows[0].etag = "\"1\"";
    rows[0].base = card("A");
    rows[1].uid = m.uids[1];
    rows[1].href = "/b/b.vcf";
    ASSERT_TRUE(store_synced_put(s.store, "T", rows, &s.why)) << s.why;
    s.match({card("C")});  // A and B removed; C never synced
    std::vector<StoreSynced> listed;
    ASSERT_TRUE(store_synced_list(s.store, "T", &listed, &s.why)) << s.why;
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].removed && listed[1].removed);
    EXPECT_EQ(card_field_text(listed[0].uid == m.uids[0] ? listed[0].base : listed[1].base, CF_NAME), "A");
    ASSERT_TRUE(store_synced_list(s.store, "other", &listed, &s.why));
    EXPECT_TRUE(listed.empty());

    const std::vector<std::string> gone = {m.uids[0]};
    ASSERT_TRUE(store_synced_forget(s.store, "T", gone, &s.why)) << s.why;
    ASSERT_TRUE(store_synced_list(s.store, "T", &listed, &s.why));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].uid, m.uids[1]);

    // A tombstone brought back: its UID is free for the card again.
    const std::vector<std::string> back = {m.uids[1]};
    ASSERT_TRUE(store_drop_tombstones(s.store, back, &s.why)) << s.why;
    ASSERT_TRUE(store_synced_list(s.store, "T", &listed, &s.why));
    EXPECT_TRUE(listed.empty());
    std::vector<StoreCard> again(1);
    again[0].uid = m.uids[1];
    again[0].card = card("B");
    ASSERT_TRUE(store_add_pending(s.store, again, &s.why)) << s.why;
    EXPECT_EQ(again[0].uid, m.uids[1]);

    std::string token;
    ASSERT_TRUE(store_target_token(s.store, "T", &token, &s.why));
    EXPECT_EQ(token, "");
    ASSERT_TRUE(store_target_set_token(s.store, "T", "tok-2", &s.why));
    ASSERT_TRUE(store_target_token(s.store, "T", &token, &s.why));
    EXPECT_EQ(token, "tok-2");
}

// A store of the fourth schema gains the kept matching in place; its
// entries keep their UIDs.
TEST(Store, AStoreOfTheFourthSchemaIsUpgraded) {
    ScratchDir dir;
    const std::vector<CardRecord> cards = {card("Aoki", "Alpha"), card("Baba", "Beta")};
    std::vector<std::string> uids;
    {
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        StoreMatch m;
        ASSERT_TRUE(store_match(store, cards, &m, &why)) << why;
        uids = m.uids;
        run_sql(store, "DROP TABLE matched; DROP TRIGGER IF EXISTS card_changed; DROP TRIGGER IF EXISTS card_dropped;"
                       " PRAGMA user_version = 4;");
        store_close(store);
    }
    for (int run = 0; run < 2; ++run) {
        Store store;
        std::string note, why;
        ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
        EXPECT_EQ(note, "");
        StoreMatch m;
        ASSERT_TRUE(store_match_again(store, cards, hashes_of(cards), &m, &why)) << why;
        EXPECT_EQ(m.uids, uids);
        EXPECT_EQ(m.added + m.removed, 0);
        sqlite3_stmt* version = nullptr;
        sqlite3_prepare_v2(store.db, "PRAGMA user_version", -1, &version, nullptr);
        ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(version, 0), 5);
        sqlite3_finalize(version);
        // The triggers came with it: a UID changed is seen at once.
        if (run == 0) run_sql(store, "UPDATE card SET uid = 'renamed' WHERE id = 1");
        uids[0] = "renamed";
        store_close(store);
    }
}

// A store of the first schema is brought up to the current one in place.
TEST(Store, AStoreOfTheFirstSchemaIsUpgraded) {
    ScratchDir dir;
    const std::string path = dir.file(STORE_FILE);
    ASSERT_EQ(std::system(("sqlite3 " + path +
                           " 'CREATE TABLE card(id INTEGER PRIMARY KEY, uid TEXT NOT NULL UNIQUE, hash INTEGER NOT NULL,"
                           " state INTEGER NOT NULL); CREATE TABLE seen(card INTEGER PRIMARY KEY, image BLOB NOT NULL);"
                           " CREATE TABLE synced(card INTEGER NOT NULL, target TEXT NOT NULL, href TEXT, etag TEXT,"
                           " hash TEXT, PRIMARY KEY(card, target)) WITHOUT ROWID; PRAGMA user_version = 1;'")
                              .c_str()),
              0);
    Store store;
    std::string note, why;
    ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
    EXPECT_EQ(note, "");
    EXPECT_TRUE(store_target_set_token(store, "T", "x", &why)) << why;
    std::vector<StoreSynced> listed;
    EXPECT_TRUE(store_synced_list(store, "T", &listed, &why)) << why;
    store_close(store);
}

// A store read into memory (a folder this user may only read) gives the
// UIDs its file holds, whatever size the file's pages are: SQLite's
// default, or another one (a store VACUUMed by another program).
TEST(Store, ACopyInMemoryKeepsTheUidsOfStoresOfEveryPageSize) {
    const std::vector<CardRecord> cards = {card("Aoki", "Alpha"), card("Baba", "Beta")};
    for (const char* resize : {"", "PRAGMA page_size = 16384; VACUUM;", "PRAGMA page_size = 1024; VACUUM;"}) {
        ScratchDir dir;
        std::vector<std::string> uids;
        {
            Store store;
            std::string note, why;
            ASSERT_TRUE(store_open(store, dir.path.string(), &note, &why)) << why;
            StoreMatch m;
            ASSERT_TRUE(store_match(store, cards, &m, &why)) << why;
            uids = m.uids;
            run_sql(store, resize);
            store_close(store);
        }
        Store copy;
        std::string why;
        ASSERT_TRUE(store_open_copy(copy, dir.path.string(), &why)) << why;
        StoreMatch m;
        ASSERT_TRUE(store_match(copy, cards, &m, &why)) << why;
        EXPECT_EQ(m.uids, uids) << resize;
        EXPECT_EQ(m.added, 0) << resize;
        store_close(copy);
    }
}
