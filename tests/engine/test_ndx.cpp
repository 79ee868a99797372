// Index files: header and page bytes, splits, search, stepping, deletion with
// separator upkeep, key types, and damaged files reported as read errors.
#include "test_ndx_support.h"

#include "engine/engine.h"

#include <algorithm>
#include <map>
#include <random>

using namespace ndx_test;

namespace {

// The number is padded with zeros so that text order is number order, as in K002 before K010. pad
// then brings the text to the 31 bytes that the searches and inserts below pass as the key.
std::string key31(int i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "K%03d", i);
    return pad(buf, 31);
}

// Members are initialised in the order they stand, so dir must come before the two paths made from
// it.
struct IndexFixture : ::testing::Test {
    ScratchDir dir;
    ErrorLog errors;
    std::string dbf = dir.file("T.DBF"), ndx = dir.file("T.NDX");
};

}  // namespace

TEST_F(IndexFixture, BuildOverEmptyTableGivesHeaderAndOneEmptyLeaf) {
    TableFile* file = make_names(dbf, {});
    IndexFile* index = build_index(file, ndx, "name");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(ndx_first(index), 0);
    EXPECT_EQ(ndx_last(index), 0);
    // Changed pages may still be held in memory, so the tests close or flush an index before they
    // look at the bytes of its file.
    ndx_close(index);
    dbf_close(file);

    auto bytes = read_bytes(ndx);
    // Page 0 is the header and page 1 the empty leaf, which is also the root; the next page to
    // hand out is therefore 2.
    ASSERT_EQ(bytes.size(), 2u * NDX_PAGE_SIZE);
    EXPECT_EQ(u32(&bytes[0]), 1u);  // root
    EXPECT_EQ(u32(&bytes[4]), 2u);  // next free page
    EXPECT_EQ(u32(&bytes[8]), 0u);
    EXPECT_EQ(u16(&bytes[12]), 31);  // key length
    EXPECT_EQ(u16(&bytes[14]), 12);  // maximum entries
    EXPECT_EQ(u16(&bytes[16]), 0);   // character key
    EXPECT_EQ(u16(&bytes[18]), 40);  // entry size
    EXPECT_EQ(bytes[23], 0);
    // The lower-case name still finds the 31-byte field, but the header keeps the expression as it
    // was given, followed by one blank.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[24]), "name ");
    // A leaf of zeros is a valid empty page: its entry count is 0 and it has no child.
    EXPECT_TRUE(std::all_of(bytes.begin() + NDX_PAGE_SIZE, bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(errors.codes().empty());
    EXPECT_EQ(dir.names().size(), 2u);  // no work file left
}

TEST_F(IndexFixture, EntrySizeAndMaximumFollowKeyLength) {
    struct Case {
        int kl, g, m;
    };
    // An entry is a 4-byte child, a 4-byte record number and the key, rounded up to a multiple of
    // 4: 31 + 8 = 39 gives 40, and 41 + 8 = 49 gives 52. A 512-byte page also needs 4 bytes for
    // the count and 4 for a last child, so 504 / 40 leaves room for 12 entries and 504 / 12 for
    // exactly 42.
    for (Case c : {Case{31, 40, 12}, {16, 24, 21}, {41, 52, 9}, {1, 12, 42}, {112, 120, 4}, {8, 16, 31}}) {
        IndexFile* index = ndx_create(ndx.c_str(), "NAME", 0);
        ndx_set_key(index, NDX_KEY_CHAR, uint16_t(c.kl));
        EXPECT_EQ(ndx_entry_size(index), c.g) << c.kl;
        EXPECT_EQ(ndx_max_entries(index), c.m) << c.kl;
        ndx_close(index);
    }
}

TEST_F(IndexFixture, ThirteenAscendingInsertsSplitTheLeaf) {
    TableFile* file = make_names(dbf, {});
    IndexFile* index = build_index(file, ndx, "NAME");
    // Twelve entries fill the leaf, so the thirteenth insert is the one that splits it. The table
    // has no rows; the record numbers exist in the index alone.
    for (int i = 1; i <= 13; ++i) ndx_insert(index, key31(i).data(), i);
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(walk_backward(index), (std::vector<int32_t>{13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
    ndx_close(index);
    dbf_close(file);

    auto bytes = read_bytes(ndx);
    // The pages are the header, the old leaf that stays page 1, its new right neighbour 2 and a
    // new root 3.
    ASSERT_EQ(bytes.size(), 4u * NDX_PAGE_SIZE);
    EXPECT_EQ(u32(&bytes[0]), 3u);
    EXPECT_EQ(u32(&bytes[4]), 4u);
    RawPage left = raw_page(bytes, 1), right = raw_page(bytes, 2), root = raw_page(bytes, 3);
    ASSERT_EQ(left.count(), 7);
    ASSERT_EQ(right.count(), 6);
    EXPECT_EQ(left.record(6), 7);
    EXPECT_EQ(right.record(0), 8);
    // In an interior page this slot behind the last entry holds the last child. A leaf has none,
    // so it must read 0.
    EXPECT_EQ(left.child(7), 0u);
    // One key parts two children. The separator is a copy of the greatest key in the left child,
    // K007, and carries record 0 because it stands for no row.
    ASSERT_EQ(root.count(), 1);
    EXPECT_EQ(root.child(0), 1u);
    EXPECT_EQ(root.record(0), 0);
    EXPECT_EQ(root.key(0, 31), key31(7));
    EXPECT_EQ(root.child(1), 2u);
    // The checker gets no table here, since the inserted entries have no rows to be compared with.
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_SOUND);
}

TEST_F(IndexFixture, ThirteenRecordsBulkLoadFullLeafThenRightEdge) {
    std::vector<std::string> names;
    // Names are stored in falling order, so record r holds K(14 - r) and the build has to sort
    // them.
    for (int i = 13; i >= 1; --i) names.push_back(key31(i));
    TableFile* file = make_names(dbf, names);
    IndexFile* index = build_index(file, ndx, "NAME");
    ndx_close(index);
    dbf_close(file);

    auto bytes = read_bytes(ndx);
    ASSERT_EQ(bytes.size(), 4u * NDX_PAGE_SIZE);
    EXPECT_EQ(u32(&bytes[0]), 3u);
    EXPECT_EQ(u32(&bytes[4]), 4u);
    RawPage leaf1 = raw_page(bytes, 1), leaf2 = raw_page(bytes, 2), root = raw_page(bytes, 3);
    // A build packs each leaf before it starts the next, so thirteen keys lie 12 and 1, where the
    // split above left 7 and 6. Both ways give the same page numbers and the same kind of
    // separator.
    ASSERT_EQ(leaf1.count(), 12);
    EXPECT_EQ(leaf1.record(0), 13);  // K001 is the 13th record
    EXPECT_EQ(leaf1.key(11, 31), key31(12));
    ASSERT_EQ(leaf2.count(), 1);
    EXPECT_EQ(leaf2.record(0), 1);
    ASSERT_EQ(root.count(), 1);
    EXPECT_EQ(root.child(0), 1u);
    EXPECT_EQ(root.key(0, 31), key31(12));
    EXPECT_EQ(root.child(1), 2u);
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), dbf.c_str()).status, INDEX_CHECK_SOUND);
}

TEST_F(IndexFixture, EqualKeysKeepInsertionOrderAndUniqueRefusesThem) {
    TableFile* file = make_names(dbf, {});
    IndexFile* index = build_index(file, ndx, "NAME");
    IndexFile* unique = build_index(file, dir.file("U.NDX"), "NAME", 1);
    const int records[] = {5, 2, 9, 1, 7};
    // The record numbers are deliberately unsorted: equal keys must come back as inserted, 5 2 9 1
    // 7, not by record number.
    for (int r : records) ndx_insert(index, key31(1).data(), r);
    ndx_insert(index, key31(0).data(), 3);
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{3, 5, 2, 9, 1, 7}));
    EXPECT_EQ(ndx_count_equal(index, key31(1).data(), 31), 5);

    ndx_insert(unique, key31(1).data(), 4);
    // Record 4 has to be in the file before the snapshot is taken; otherwise the second flush
    // would write it and the bytes would differ even though the duplicate was refused.
    ndx_flush(unique);
    auto before = read_bytes(dir.file("U.NDX"));
    ndx_insert(unique, key31(1).data(), 6);
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_DUPKEY}));
    ndx_flush(unique);
    // A refused key must leave no trace, neither in a page nor in the header.
    EXPECT_EQ(read_bytes(dir.file("U.NDX")), before);
    EXPECT_EQ(walk_forward(unique), (std::vector<int32_t>{4}));
    ndx_close(unique);
    ndx_close(index);
    dbf_close(file);
}

TEST_F(IndexFixture, SearchesByPrefixAndPastTheEnd) {
    std::vector<std::string> names;
    // Record i + 1 gets number 100 + i, with B for odd i and D for even i. So record 1 is D100,
    // record 2 is B101, record 31 is D130 and record 40 is B139, the greatest B.
    for (int i = 0; i < 40; ++i)
        names.push_back(i % 2 ? "B" + std::to_string(100 + i) : "D" + std::to_string(100 + i));
    TableFile* file = make_names(dbf, names);
    IndexFile* index = build_index(file, ndx, "NAME");
    EXPECT_EQ(ndx_find(index, "B", 1), 2);  // first key beginning with B
    EXPECT_EQ(ndx_find(index, "D13", 3), 31);
    // No key begins with C: ndx_find answers 0, while ndx_find_near goes on to the next greater
    // key. Past the greatest key, as with E, both answer 0.
    EXPECT_EQ(ndx_find(index, "C", 1), 0);
    EXPECT_EQ(ndx_find_near(index, "C", 1), 1);  // first key not less: D100
    EXPECT_EQ(ndx_find(index, "E", 1), 0);
    EXPECT_EQ(ndx_find_near(index, "E", 1), 0);
    EXPECT_EQ(ndx_find(index, "B139", 4), 40);
    // A successful search leaves the index standing on its entry, so stepping continues from
    // there.
    EXPECT_EQ(ndx_next(index), 1);  // on to D100
    ndx_close(index);
    dbf_close(file);
}

TEST_F(IndexFixture, StepPastEitherEndLosesThePath) {
    TableFile* file = make_names(dbf, {"A", "B"});
    IndexFile* index = build_index(file, ndx, "NAME");
    EXPECT_EQ(ndx_last(index), 2);
    EXPECT_EQ(ndx_next(index), 0);
    // Stepping back does not return to record 2. After a step has run off an end, the caller has
    // to position the index again, here with ndx_first.
    EXPECT_EQ(ndx_prev(index), 0);
    EXPECT_EQ(ndx_first(index), 1);
    EXPECT_EQ(ndx_prev(index), 0);
    EXPECT_EQ(ndx_next(index), 0);
    ndx_close(index);
    dbf_close(file);
}

TEST_F(IndexFixture, DeletionKeepsSeparatorsAndUnlinksEmptiedLeaves) {
    TableFile* file = make_names(dbf, {});
    IndexFile* index = build_index(file, ndx, "NAME");
    for (int i = 1; i <= 13; ++i) ndx_insert(index, key31(i).data(), i);
    // Greatest key of the left leaf: the separator becomes the new greatest.
    ASSERT_EQ(ndx_find(index, key31(7).data(), 31), 7);
    // ndx_delete takes no key: it removes the entry the index stands on, so a search or a step
    // must come before each call.
    ndx_delete(index);
    ndx_flush(index);
    auto bytes = read_bytes(ndx);
    EXPECT_EQ(raw_page(bytes, 3).key(0, 31), key31(6));
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_SOUND);
    // Emptying the right leaf drops it: entry 0's child becomes the last child.
    for (int i = 8; i <= 13; ++i) {
        ASSERT_EQ(ndx_find(index, key31(i).data(), 31), i);
        ndx_delete(index);
    }
    ndx_flush(index);
    bytes = read_bytes(ndx);
    // The root is left with no key and one child. It is not replaced by that child, so walks and
    // searches must be able to pass through a page whose count is 0.
    EXPECT_EQ(raw_page(bytes, 3).count(), 0);
    EXPECT_EQ(raw_page(bytes, 3).child(0), 1u);
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(ndx_first(index), i);
        ndx_delete(index);
    }
    EXPECT_EQ(ndx_first(index), 0);
    EXPECT_EQ(ndx_last(index), 0);
    ndx_flush(index);
    IndexCheck check = tbl_check_index_file(ndx.c_str(), nullptr);
    EXPECT_EQ(check.status, INDEX_CHECK_SOUND);
    // A tree without entries still counts as sound.
    EXPECT_EQ(check.entries, 0u);
    // An emptied tree takes keys again.
    ndx_insert(index, key31(2).data(), 2);
    ndx_insert(index, key31(1).data(), 1);
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{1, 2}));
    ndx_close(index);
    dbf_close(file);
    EXPECT_TRUE(errors.codes().empty());
}

// Long random sequences of inserts and deletes over few distinct keys, against
// a model of the order (by key, equal keys in insertion order). Before every
// insert the one-descent path after the equal keys must be the path that
// walking them gives.
TEST_F(IndexFixture, RandomChangesMatchModelAndStaySound) {
    TableFile* file = make_names(dbf, {});
    IndexFile* index = build_index(file, ndx, "NAME");
    std::mt19937 rng(12345);
    std::vector<std::pair<std::string, int32_t>> model;
    int32_t next_record = 1;
    // Lists page and position from the leaf up to the root. Comparing the whole path, not just the
    // leaf, also catches a wrong position in a parent, which a later split or separator change
    // would use.
    auto path_of = [&]() {
        std::vector<std::pair<uint32_t, int>> path;
        for (IndexPage* b = index->current; b; b = b->parent) path.emplace_back(b->page_no, b->pos);
        return path;
    };
    for (int batch = 0; batch < 30; ++batch) {
        for (int step = 0; step < 60; ++step) {
            // Of every ten batches, six insert with 70 percent and four with 30. With 60 steps a
            // batch the tree grows by about 24 entries, then shrinks by about 24, so pages both
            // split and empty.
            bool insert = model.empty() || rng() % 100 < (batch % 10 < 6 ? 70 : 30);
            if (insert) {
                // Seven distinct keys give runs of equal keys longer than one leaf can hold.
                std::string key = key31(int(rng() % 7));
                // Called for the position it leaves behind the equal keys; the count itself is not
                // needed.
                ndx_count_equal(index, key.data(), 31);
                auto walked = path_of();
                ndx_find_after(index, key.data(), 31);
                ASSERT_EQ(path_of(), walked);
                ndx_insert(index, key.data(), next_record);
                // upper_bound puts the new entry behind its equals, as the index does; lower_bound
                // would put it in front of them.
                auto at = std::upper_bound(model.begin(), model.end(), key,
                                           [](const std::string& k, const auto& e) { return k < e.first; });
                model.insert(at, {key, next_record++});
            } else {
                size_t victim = rng() % model.size();
                // The search stops at the first of the equal keys, so the victim is found by
                // stepping on to its record number, which is never used twice.
                int32_t f = ndx_find(index, model[victim].first.data(), 31);
                while (f != 0 && f != model[victim].second) f = ndx_next(index);
                ASSERT_EQ(f, model[victim].second);
                ndx_delete(index);
                model.erase(model.begin() + long(victim));
            }
        }
        std::vector<int32_t> expected;
        for (const auto& e : model) expected.push_back(e.second);
        ASSERT_EQ(walk_forward(index), expected) << "batch " << batch;
        std::reverse(expected.begin(), expected.end());
        ASSERT_EQ(walk_backward(index), expected) << "batch " << batch;
        // The checker reads the file by its path and would not see pages that are still held.
        ndx_flush(index);
        IndexCheck check = tbl_check_index_file(ndx.c_str(), nullptr);
        ASSERT_EQ(check.status, INDEX_CHECK_SOUND) << "batch " << batch << ": " << check.problems.front();
        ASSERT_EQ(check.entries, model.size());
    }
    EXPECT_TRUE(errors.codes().empty());
    ndx_close(index);
    dbf_close(file);
}

TEST_F(IndexFixture, NumericAndIntegerKeysOrderByValue) {
    TableFile* file = make_table(
        dbf, {spec("AMOUNT", 'N', 8, 2), spec("COUNT", 'I', 11)},
        {"    2.00          3", "   -1.50         -5", "    0.00-2000000000", "   10.00 2000000000"});
    IndexFile* amount = build_index(file, ndx, "AMOUNT");
    IndexFile* count = build_index(file, dir.file("C.NDX"), "COUNT");
    EXPECT_EQ(ndx_key_type(amount), NDX_KEY_NUMERIC);
    // A numeric key is stored as an 8-byte double and an integer key as 4 bytes, not as the text
    // of the field.
    EXPECT_EQ(ndx_key_length(amount), 8);
    EXPECT_EQ(ndx_key_type(count), NDX_KEY_INTEGER);
    EXPECT_EQ(ndx_key_length(count), 4);
    EXPECT_EQ(walk_forward(amount), (std::vector<int32_t>{2, 3, 1, 4}));
    // The two outer values lie 4000000000 apart, more than 32 signed bits can hold, so a
    // comparison by subtraction would put them in the wrong order.
    EXPECT_EQ(walk_forward(count), (std::vector<int32_t>{3, 2, 1, 4}));
    double d = 1.0;
    // ndx_insert reads the key through a bare pointer, so the variable must have the type of the
    // index: double here, int32_t below. 1.0 falls between 0.00 and 2.00, and -6 between
    // -2000000000 and -5.
    ndx_insert(amount, &d, 5);
    int32_t n = -6;
    ndx_insert(count, &n, 5);
    EXPECT_EQ(walk_forward(amount), (std::vector<int32_t>{2, 3, 5, 1, 4}));
    EXPECT_EQ(walk_forward(count), (std::vector<int32_t>{3, 5, 2, 1, 4}));
    ndx_close(count);
    ndx_close(amount);
    dbf_close(file);
}

TEST_F(IndexFixture, KeysFromExpressions) {
    TableFile* file =
        make_table(dbf, {spec("A", 'C', 3), spec("B", 'C', 2), spec("X", 'N', 5, 1), spec("Y", 'N', 4)},
                   {"abcde  1.5   2"});
    // Keys are made from the current record, so it has to be read first. It splits into A abc, B
    // de, X 1.5 and Y 2.
    dbf_read(file, 1);
    // Lower-case names and blanks around the plus are accepted; the key is 3 + 2 = 5 bytes long.
    IndexFile* index = ndx_create(ndx.c_str(), "a+ b", 0);
    ndx_set_key(index, NDX_KEY_CHAR, 5);
    uint8_t key[NDX_KEY_MAX];
    ASSERT_EQ(ndx_make_key(file, index->header.data(), key), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 5), "abcde");
    ndx_close(index);
    index = ndx_create(ndx.c_str(), "X+Y", 0);
    // For a numeric key the plus adds the fields instead of joining them: 1.5 + 2 = 3.5.
    ndx_set_key(index, NDX_KEY_NUMERIC, 8);
    ASSERT_EQ(ndx_make_key(file, index->header.data(), key), 1);
    double sum;
    std::memcpy(&sum, key, 8);
    EXPECT_DOUBLE_EQ(sum, 3.5);
    ndx_close(index);
    index = ndx_create(ndx.c_str(), "A+NOPE", 0);
    // An unknown field makes the whole key fail, even though A exists; an expression that names no
    // field fails too.
    EXPECT_EQ(ndx_make_key(file, index->header.data(), key), 0);
    ndx_close(index);
    index = ndx_create(ndx.c_str(), " + ", 0);
    EXPECT_EQ(ndx_make_key(file, index->header.data(), key), 0);
    ndx_close(index);
    dbf_close(file);
}

TEST_F(IndexFixture, LongExpressionIsCutToItsSlot) {
    std::string expression(150, 'A');
    IndexFile* index = ndx_create(ndx.c_str(), expression.c_str(), 1);
    EXPECT_EQ(std::strlen(ndx_expression(index)), size_t(NDX_EXPR_MAX));
    // Byte 23 is the unique flag from the last argument. The expression starts at byte 24, and its
    // closing zero must survive the cut.
    EXPECT_EQ(index->header[23], 1);
    EXPECT_EQ(index->header[24 + NDX_EXPR_MAX], 0);
    ndx_close(index);
}

// Damaged index files: the open or the walk reports 11 and gives up, within
// its buffers and in bounded time.
TEST_F(IndexFixture, DamagedHeadersAreRefusedOnOpening) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(key31(i));
    TableFile* file = make_names(dbf, names);
    ndx_close(build_index(file, ndx, "NAME"));
    dbf_close(file);
    const auto sound = read_bytes(ndx);
    struct Patch {
        const char* what;
        int offset;
        int size;
        uint32_t value;
    };
    // The sound header has key length 31, entry size 40 and maximum 12, and each patch breaks one
    // of these, the key type or the root. A maximum of 13 would need 4 + 13 * 40 + 4 = 528 bytes
    // in a page of 512.
    const Patch patches[] = {
        {"key length 0", 12, 2, 0}, {"key length 113", 12, 2, 113},
        {"entry size", 18, 2, 44},  {"maximum too large", 14, 2, 13},
        {"maximum 0", 14, 2, 0},    {"root beyond the file", 0, 4, 99},
        {"root 0", 0, 4, 0},        {"numeric key of 31 bytes", 16, 2, 1},
    };
    for (const Patch& p : patches) {
        // Each case starts again from the sound bytes, so that one damage cannot hide behind
        // another.
        auto bytes = sound;
        // Numbers are stored low byte first: 99 in four bytes becomes 99, 0, 0, 0.
        for (int i = 0; i < p.size; ++i) bytes[size_t(p.offset + i)] = uint8_t(p.value >> (8 * i));
        write_bytes(ndx, bytes);
        reported().clear();
        EXPECT_EQ(ndx_open(ndx.c_str()), nullptr) << p.what;
        EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_READ})) << p.what;
        EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_BROKEN) << p.what;
    }
    // A file too short for a header page is reported as unreadable, not as broken.
    write_bytes(ndx, std::vector<uint8_t>(100, 0));
    reported().clear();
    EXPECT_EQ(ndx_open(ndx.c_str()), nullptr);
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_READ}));
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_UNREADABLE);
}

TEST_F(IndexFixture, DamagedPagesStopWalksWithReadError) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(key31(i));
    TableFile* file = make_names(dbf, names);
    ndx_close(build_index(file, ndx, "NAME"));
    const auto sound = read_bytes(ndx);
    const uint32_t root = u32(&sound[0]);  // 30 keys: leaves 1-3, root 4
    ASSERT_EQ(root, 4u);
    struct Patch {
        const char* what;
        uint32_t page;
        int offset;
        uint32_t value;
        int size;
    };
    // The 30 keys fill leaves of 12, 12 and 6, so the root has two entries and three children, at
    // offsets 4, 44 and 84. The patches hit the first child, the last child and the count of leaf
    // 1.
    const Patch patches[] = {
        {"child beyond the file", 4, 4, 77, 4},
        {"child is its own page", 4, 4, 4, 4},
        {"leaf count above maximum", 1, 0, 13, 2},
        {"last child back to the root", 4, 4 + 2 * 40, 4, 4},
    };
    for (const Patch& p : patches) {
        auto bytes = sound;
        uint8_t* at = &bytes[size_t(p.page) * NDX_PAGE_SIZE + size_t(p.offset)];
        for (int i = 0; i < p.size; ++i) at[i] = uint8_t(p.value >> (8 * i));
        write_bytes(ndx, bytes);
        EXPECT_EQ(tbl_check_index_file(ndx.c_str(), dbf.c_str()).status, INDEX_CHECK_BROKEN) << p.what;
        reported().clear();
        IndexFile* index = ndx_open(ndx.c_str());
        // The header is intact, so opening succeeds; the damage shows when a walk reaches the
        // page.
        ASSERT_NE(index, nullptr) << p.what;
        std::vector<int32_t> forward = walk_forward(index), backward = walk_backward(index);
        // A child that leads back to page 4 would send the descent round for ever if it were not
        // noticed.
        EXPECT_LT(forward.size(), 30u) << p.what;
        // Both keys belong at the right edge, so the search and the insert go down through the
        // last child as well.
        ndx_find(index, key31(29).data(), 31);
        ndx_insert(index, key31(31).data(), 31);
        EXPECT_FALSE(errors.codes().empty()) << p.what;
        EXPECT_TRUE(std::all_of(errors.codes().begin(), errors.codes().end(), [](uint16_t c) {
            return c == DBE_READ;
        })) << p.what;
        ndx_close(index);
    }
    dbf_close(file);
}

TEST(IndexWorkNames, ExtensionReplacedInTheLastComponentOnly) {
    struct Case {
        const char* path;
        const char* want;
    };
    // A dot counts as the start of an extension only behind the last slash, and only the last such
    // dot counts. Without one the new extension is appended.
    const Case cases[] = {
        {"VOSK_NAM.NDX", "VOSK_NAM.$$1"},
        {"dir/VOSK_NAM.NDX", "dir/VOSK_NAM.$$1"},
        {"NAME", "NAME.$$1"},
        {"a.b/NAME", "a.b/NAME.$$1"},
        {"x.tar.NDX", "x.tar.$$1"},
    };
    for (const Case& c : cases) {
        char out[32];
        ASSERT_EQ(sort_work_name(out, sizeof out, c.path, "$$1"), 1) << c.path;
        EXPECT_STREQ(out, c.want);
    }
    // VOSK_NAM.$$1 has 8 + 1 + 3 = 12 characters and needs a thirteenth byte for the closing zero.
    // A buffer of 12 is refused with 0 instead of getting a shortened name.
    char small[12];
    EXPECT_EQ(sort_work_name(small, sizeof small, "VOSK_NAM.NDX", "$$1"), 0);
    char exact[13];
    EXPECT_EQ(sort_work_name(exact, sizeof exact, "VOSK_NAM.NDX", "$$1"), 1);
}
