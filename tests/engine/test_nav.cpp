// Navigation and index upkeep on small tables: the empty table, filters and
// hidden records, stepping at the ends, positions, seeks, updates that move a
// record, and removal with the last record moving into the gap.
#include <sys/stat.h>

#include "tests/engine/nav_fixture.h"

using namespace nav_test;

namespace {

std::vector<uint16_t> errors;
void note_error(uint16_t code) { errors.push_back(code); }

// NAME C 8 (index 1), TEL C 4 (index 2), AMOUNT N 6.2 (index 3).
struct NavTable : ::testing::Test {
    ScratchDir dir;
    Table* t = nullptr;

    void SetUp() override {
        errors.clear();
        db_set_error_handler(note_error);
        FieldSpec specs[] = {field("NAME", 'C', 8), field("TEL", 'C', 4), field("AMOUNT", 'N', 6, 2)};
        t = tbl_create(dir.file("T.DBF").c_str(), specs, 3);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
    }
    void index_all() {
        ASSERT_EQ(tbl_create_index(t, dir.file("NAME.NDX").c_str(), "NAME", 0), 1);
        ASSERT_EQ(tbl_create_index(t, dir.file("TEL.NDX").c_str(), "TEL", 0), 2);
        ASSERT_EQ(tbl_create_index(t, dir.file("AMOUNT.NDX").c_str(), "AMOUNT", 0), 3);
    }
    void add(const std::string& name, const std::string& tel = "", const std::string& amount = "  1.00") {
        tbl_append(t, record_of(t, {name, tel, amount}).data());
    }
    std::string name_here() { return field_text(t, tbl_recno(t), 1); }
    void expect_consistent() {
        for (int k = 1; k <= t->index_count; ++k) EXPECT_TRUE(index_matches_table(t, k)) << "index " << k;
    }
};

int accept_nothing(Table*) { return 0; }

TEST_F(NavTable, EmptyTableEveryMoveGivesTheEmptyState) {
    for (bool indexed : {false, true}) {
        if (indexed) index_all();
        const Position empty{1, 1, 1};
        tbl_go_top(t);
        EXPECT_EQ(position_of(t), empty);
        tbl_go_bottom(t);
        EXPECT_EQ(position_of(t), empty);
        tbl_skip(t, 1);
        EXPECT_EQ(position_of(t), empty);
        tbl_skip(t, -1);
        EXPECT_EQ(position_of(t), empty);
        tbl_go_position(t, 1);
        EXPECT_EQ(position_of(t), empty);
        tbl_seek(t, "A", 1);
        EXPECT_EQ(position_of(t), empty);
        EXPECT_EQ(tbl_count(t), 0);
        EXPECT_EQ(tbl_position(t), 0);
    }
    add("ONLY");
    EXPECT_EQ(position_of(t), (Position{1, 0, 0}));
    EXPECT_TRUE(errors.empty());
}

TEST_F(NavTable, FilterAcceptingNothing) {
    index_all();
    for (const char* name : {"B", "A", "C"}) add(name);
    tbl_set_filter(t, accept_nothing);
    EXPECT_EQ(position_of(t), (Position{4, 0, 1}));
    EXPECT_EQ(tbl_count(t), 0);
    tbl_go_position(t, 1);
    EXPECT_TRUE(tbl_eof(t));
    tbl_go_bottom(t);
    EXPECT_TRUE(tbl_bof(t));
}

TEST_F(NavTable, SteppingBackFromTheFirstRecord) {
    for (const char* name : {"B", "A", "C"}) add(name);
    // Record-number order: before-first stands on record 1, so +1 goes to 2.
    tbl_set_order(t, 0);
    tbl_skip(t, -1);
    EXPECT_EQ(position_of(t), (Position{1, 1, 0}));
    tbl_skip(t, 1);
    EXPECT_EQ(position_of(t), (Position{2, 0, 0}));
    // Index order: +1 from before-first is the first entry again.
    index_all();
    tbl_set_order(t, 1);
    EXPECT_EQ(position_of(t), (Position{2, 0, 0}));  // "A"
    tbl_skip(t, -1);
    EXPECT_EQ(position_of(t), (Position{1, 1, 0}));
    tbl_skip(t, 1);
    EXPECT_EQ(position_of(t), (Position{2, 0, 0}));
    // After-last is sticky forward and left by stepping back.
    tbl_skip(t, 5);
    EXPECT_EQ(position_of(t), (Position{4, 0, 1}));
    tbl_skip(t, 1);
    EXPECT_EQ(position_of(t), (Position{4, 0, 1}));
    tbl_skip(t, -1);
    EXPECT_EQ(name_here(), "C       ");
}

TEST_F(NavTable, PositionAndCountOfVisibleRecords) {
    index_all();
    for (const char* name : {"E", "D", "C", "B", "A"}) add(name);
    tbl_go_top(t);
    tbl_skip(t, 2);
    EXPECT_EQ(name_here(), "C       ");
    EXPECT_EQ(tbl_position(t), 3);
    EXPECT_EQ(name_here(), "C       ");
    // Hidden deleted records do not count, and a hidden record has no position.
    tbl_goto(t, 4);  // "B"
    tbl_delete(t);
    EXPECT_EQ(name_here(), "B       ");  // still visible while deleted records show
    tbl_set_deleted(t, 1);
    EXPECT_EQ(name_here(), "A       ");
    tbl_skip(t, 1);
    EXPECT_EQ(name_here(), "C       ");
    EXPECT_EQ(tbl_position(t), 2);
    EXPECT_EQ(tbl_count(t), 4);
    EXPECT_EQ(name_here(), "C       ");  // counting leaves the position
    tbl_goto(t, 4);
    EXPECT_EQ(tbl_position(t), 0);
    EXPECT_EQ(position_of(t), (Position{4, 0, 0}));  // and the table stays on it
    tbl_go_position(t, 4);
    EXPECT_EQ(name_here(), "E       ");
    tbl_skip(t, 1);
    EXPECT_EQ(tbl_position(t), 0);
    EXPECT_EQ(tbl_is_deleted(t), -1);
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_NOREC});
}

struct RemoveCase {
    std::vector<std::string> names;   // records 1 to 5
    std::vector<std::string> after;   // names of records 1 to 4 after removing record 2
    std::vector<int32_t> name_order;  // record numbers by name afterwards
    Position position;                // where the table stands
};

TEST_F(NavTable, RemovingRecordTwoOfFive) {
    const RemoveCase cases[] = {
        // The follower by name is another record: the table goes to it.
        {{"C", "B", "E", "A", "D"}, {"C", "D", "E", "A"}, {4, 1, 2, 3}, {1, 0, 0}},
        // The follower is the last record, which moves into slot 2: stay.
        {{"A", "B", "E", "D", "C"}, {"A", "C", "E", "D"}, {1, 2, 4, 3}, {2, 0, 0}},
        // The removed record was the last by name: after-last, recno kept.
        {{"A", "E", "B", "C", "D"}, {"A", "D", "B", "C"}, {1, 3, 4, 2}, {2, 0, 1}},
    };
    index_all();
    for (const RemoveCase& c : cases) {
        SCOPED_TRACE(c.names[0] + c.names[1] + c.names[2] + c.names[3] + c.names[4]);
        tbl_zap(t);
        for (size_t k = 0; k < c.names.size(); ++k)
            add(c.names[k], std::to_string(k % 2), "  " + std::to_string(k) + ".00");
        tbl_goto(t, 2);
        tbl_remove(t);
        EXPECT_EQ(tbl_reccount(t), 4);
        for (int32_t r = 1; r <= 4; ++r) EXPECT_EQ(field_text(t, r, 1), c.after[size_t(r - 1)] + "       ");
        EXPECT_EQ(field_text(t, 2, 3), "  4.00");  // the former record 5, all its fields
        EXPECT_EQ(walk(tbl_index(t, 1)), c.name_order);
        EXPECT_EQ(position_of(t), c.position);
        expect_consistent();
        if (c.position.eof) {  // after-last stays so forward, and steps back onto the last by name
            tbl_skip(t, 1);
            EXPECT_EQ(position_of(t), (Position{5, 0, 1}));
            tbl_skip(t, -1);
            EXPECT_EQ(tbl_recno(t), c.name_order.back());
        }
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(NavTable, RemovingInRecordNumberOrder) {
    index_all();
    for (const char* name : {"A", "B", "C"}) add(name);
    tbl_set_order(t, 0);
    tbl_goto(t, 1);
    tbl_remove(t);
    EXPECT_EQ(position_of(t), (Position{1, 0, 0}));
    EXPECT_EQ(name_here(), "C       ");
    tbl_goto(t, 2);
    tbl_remove(t);  // the last record: after-last
    EXPECT_EQ(position_of(t), (Position{2, 0, 1}));
    expect_consistent();
}

TEST_F(NavTable, RemovingTheOnlyRecordCutsTheFileToItsHeader) {
    index_all();
    add("ONLY");
    tbl_flush(t);  // the header on disk counts it
    tbl_remove(t);
    EXPECT_EQ(position_of(t), (Position{1, 1, 1}));
    EXPECT_EQ(tbl_reccount(t), 0);
    EXPECT_EQ(walk(tbl_index(t, 1)), std::vector<int32_t>{});
    // The file is cut only once the header on disk no longer counts the record.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("T.DBF").c_str(), &st), 0);
    EXPECT_GT(st.st_size, dbf_header_len(tbl_file(t)) + 1);
    tbl_flush(t);
    ASSERT_EQ(stat(dir.file("T.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, dbf_header_len(tbl_file(t)) + 1);
    tbl_remove(t);
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_NOREC});
}

TEST_F(NavTable, UpdateThatChangesTheKeyMovesTheRecord) {
    index_all();
    for (const char* name : {"B", "C", "D", "E"}) add(name, "1");
    tbl_go_top(t);
    EXPECT_EQ(tbl_recno(t), 1);
    tbl_update(t, record_of(t, {"Z", "1", "  1.00"}).data());
    EXPECT_EQ(position_of(t), (Position{1, 0, 0}));
    EXPECT_EQ(tbl_position(t), 4);
    // An unchanged key keeps the record's place among its equals.
    EXPECT_EQ(walk(tbl_index(t, 2)), (std::vector<int32_t>{1, 2, 3, 4}));
    // Changes made in the record buffer reach every index.
    tbl_goto(t, 3);
    tbl_load(t);
    tbl_put_field(t, "NAME", "A");
    tbl_put_field(t, "TEL", "0");
    tbl_update_buffer(t);
    EXPECT_EQ(tbl_position(t), 1);
    EXPECT_EQ(walk(tbl_index(t, 2)), (std::vector<int32_t>{3, 1, 2, 4}));
    expect_consistent();
    EXPECT_TRUE(errors.empty());
}

TEST_F(NavTable, SeekWithAPrefixAndWithAFilter) {
    index_all();
    for (const char* name : {"B", "ABB", "ABA", "AC", "ABC"}) add(name);
    tbl_seek(t, "AB", 2);
    EXPECT_EQ(name_here(), "ABA     ");
    tbl_seek(t, "ABD", 3);
    EXPECT_TRUE(tbl_eof(t));
    tbl_skip(t, 1);  // after a failed seek the table stays after-last
    EXPECT_TRUE(tbl_eof(t));
    EXPECT_EQ(tbl_seek_near(t, "ABD", 3), 2);
    EXPECT_EQ(name_here(), "AC      ");
    EXPECT_EQ(tbl_seek_near(t, "ABB", 3), 1);
    EXPECT_EQ(tbl_seek_near(t, "C", 1), 0);
    EXPECT_EQ(tbl_seek_count(t, "AB", 2), 3);
    EXPECT_EQ(name_here(), "AC      ");

    static std::string rejected;
    tbl_set_filter(t, [](Table* table) -> int {
        return field_text(table, tbl_recno(table), 1).rfind(rejected, 0) != 0;
    });
    rejected = "ABA";
    tbl_seek(t, "AB", 2);
    EXPECT_EQ(name_here(), "ABB     ");
    EXPECT_EQ(tbl_seek_count(t, "AB", 2), 2);
    rejected = "AB";
    tbl_seek(t, "AB", 2);  // the next visible record has another key
    EXPECT_TRUE(tbl_eof(t));
}

TEST_F(NavTable, SeekOnANumericIndex) {
    index_all();
    for (const char* amount : {" 12.50", " -1.50", "  2.00"}) add("X", "", amount);
    tbl_set_order(t, 3);
    EXPECT_EQ(walk(tbl_index(t, 3)), (std::vector<int32_t>{2, 3, 1}));
    tbl_seek(t, "2", 1);
    EXPECT_EQ(tbl_recno(t), 3);
    tbl_seek(t, " 12.5", 5);
    EXPECT_EQ(tbl_recno(t), 1);
    tbl_seek(t, "3", 1);
    EXPECT_TRUE(tbl_eof(t));
}

TEST_F(NavTable, AttachingAndOrders) {
    index_all();
    tbl_flush(t);
    EXPECT_EQ(tbl_open_index(t, dir.file("NONE.NDX").c_str()), 0);
    for (int k = 4; k <= TBL_MAX_INDEXES; ++k) EXPECT_EQ(tbl_open_index(t, dir.file("NAME.NDX").c_str()), k);
    EXPECT_EQ(tbl_open_index(t, dir.file("NAME.NDX").c_str()), 0);
    EXPECT_EQ(tbl_create_index(t, dir.file("MORE.NDX").c_str(), "NAME", 0), 0);
    EXPECT_EQ(errors, (std::vector<uint16_t>{DBE_OPEN, DBE_INDEXES, DBE_INDEXES}));
    EXPECT_EQ(t->order, 1);  // the first index attached controls the order
}

TEST_F(NavTable, AppendBufferPackAndCopy) {
    index_all();
    tbl_blank(t);
    tbl_file(t)->record[1] = 'Q';
    tbl_append_buffer(t);
    add("P");
    add("R");
    EXPECT_EQ(walk(tbl_index(t, 1)), (std::vector<int32_t>{2, 1, 3}));
    tbl_goto(t, 2);
    tbl_delete(t);
    tbl_recall(t);
    EXPECT_EQ(tbl_is_deleted(t), 0);
    tbl_set_deleted(t, 1);
    tbl_goto(t, 1);
    tbl_delete(t);
    EXPECT_EQ(name_here(), "R       ");  // a hidden record settles forward
    EXPECT_EQ(tbl_is_deleted(t), 0);
    tbl_set_deleted(t, 0);
    tbl_pack(t);
    EXPECT_EQ(tbl_reccount(t), 2);
    EXPECT_EQ(walk(tbl_index(t, 1)), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(name_here(), "P       ");

    FieldSpec specs[] = {field("NAME", 'C', 8)};
    Table* copy = tbl_create(dir.file("C.DBF").c_str(), specs, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(tbl_create_index(copy, dir.file("C.NDX").c_str(), "NAME", 0), 1);
    tbl_copy_to(t, copy);
    EXPECT_EQ(tbl_reccount(copy), 2);
    EXPECT_EQ(walk(tbl_index(copy, 1)), (std::vector<int32_t>{1, 2}));
    expect_consistent();
    EXPECT_TRUE(errors.empty());
}

}  // namespace
