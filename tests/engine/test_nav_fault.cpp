// Navigation when the host fails: no memory for a change leaves the table,
// its indexes and the position as they were; a file that cannot be cut or a
// full disk is reported, and the other records stay readable; a flush under
// the change mark syncs only the table, the close the indexes written to,
// and a failed sync keeps the mark; a batch of
// appends is written in few writes, and one cut short keeps what came before;
// appends one by one reach the file together at the flush, and the pages of
// several indexes go to their files side by side.
#include "tests/engine/io_fault.h"
#include "tests/engine/nav_fixture.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <random>

using namespace nav_test;

namespace {

uint8_t mark_on_disk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(14);
    return uint8_t(in.get());
}

std::vector<uint16_t> errors;
void note_error(uint16_t code) { errors.push_back(code); }

std::vector<char> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct NavFault : ::testing::Test {
    ScratchDir dir;
    Table* t = nullptr;

    void SetUp() override {
        errors.clear();
        db_set_error_handler(note_error);
        FieldSpec specs[] = {field("NAME", 'C', 8), field("TEL", 'C', 4)};
        t = tbl_create(dir.file("T.DBF").c_str(), specs, 2);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(tbl_create_index(t, dir.file("NAME.NDX").c_str(), "NAME", 0), 1);
        ASSERT_EQ(tbl_create_index(t, dir.file("TEL.NDX").c_str(), "TEL", 0), 2);
        for (const char* name : {"D", "B", "C", "A", "E"}) tbl_append(t, record_of(t, {name, "1"}).data());
        tbl_flush(t);
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
    }
    // Closes the table in order and opens it again with its indexes.
    void reopen() {
        tbl_close_all();
        t = tbl_open(dir.file("T.DBF").c_str());
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(tbl_open_index(t, dir.file("NAME.NDX").c_str()), 1);
        ASSERT_EQ(tbl_open_index(t, dir.file("TEL.NDX").c_str()), 2);
    }
};

TEST_F(NavFault, NoMemoryForAChangeLeavesEverythingAsItWas) {
    tbl_goto(t, 3);  // "C"
    std::vector<int32_t> by_name = walk(tbl_index(t, 1));
    tbl_goto(t, 3);
    {
        IoFault fault;
        fault.fail_alloc = 1;
        fault.sticky = true;
        tbl_update(t, record_of(t, {"Z", "2"}).data());
        tbl_update_buffer(t);
        tbl_remove(t);
    }
    EXPECT_EQ(errors, (std::vector<uint16_t>{DBE_NOMEM, DBE_NOMEM, DBE_NOMEM}));
    EXPECT_EQ(tbl_reccount(t), 5);
    EXPECT_EQ(field_text(t, 3, 1), "C       ");
    EXPECT_EQ(position_of(t), (Position{3, 0, 0}));
    tbl_skip(t, 1);  // the path is still on "C"
    EXPECT_EQ(field_text(t, tbl_recno(t), 1), "D       ");
    EXPECT_EQ(walk(tbl_index(t, 1)), by_name);
    EXPECT_TRUE(index_matches_table(t, 2));
}

TEST_F(NavFault, ChangesAfterAGotoOutsideTheRecordsAreRefused) {
    for (int32_t r : {-1, 6}) {
        tbl_goto(t, r);
        tbl_remove(t);
        tbl_update(t, record_of(t, {"Z", "2"}).data());
        tbl_delete(t);
        EXPECT_EQ(tbl_is_deleted(t), -1);
    }
    EXPECT_EQ(errors, std::vector<uint16_t>(10, DBE_RECNO));  // the gotos and the four refusals
    EXPECT_EQ(tbl_reccount(t), 5);
    EXPECT_EQ(field_text(t, 5, 1), "E       ");
    EXPECT_TRUE(index_matches_table(t, 1));
}

TEST_F(NavFault, AFileThatCannotBeCutIsReported) {
    tbl_goto(t, 2);
    IoFault fault;
    fault.fail_truncate = 1;
    tbl_remove(t);
    tbl_flush(t);  // the file is cut after the smaller count is written
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_WRITE});
    EXPECT_EQ(tbl_reccount(t), 4);
}

TEST_F(NavFault, AFullDiskDuringAnUpdateLeavesTheOtherRecordsReadable) {
    tbl_goto(t, 3);
    {
        IoFault fault;
        fault.fail_write = 1;
        fault.sticky = true;
        tbl_update(t, record_of(t, {"ZZZ", "9"}).data());
        tbl_flush(t);
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), DBE_WRITE);
    tbl_close_all();
    errors.clear();
    Table* again = tbl_open(dir.file("T.DBF").c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tbl_reccount(again), 5);
    const char* names[] = {"D", "B", "C", "A", "E"};
    for (int32_t r : {1, 2, 4, 5}) EXPECT_EQ(field_text(again, r, 1), std::string(names[r - 1]) + "       ");
    EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

TEST_F(NavFault, IndexSyncAndReopenFailuresAreReportedAndHeldPagesStillReachTheFile) {
    IndexFile* x = tbl_index(t, 1);
    for (bool reopen : {false, true}) {
        errors.clear();
        IoFault fault;
        (reopen ? fault.fail_open : fault.fail_sync) = 1;
        x->dirty = true;  // a header to write, so the flush has something to sync
        ndx_flush(x);
        EXPECT_EQ(errors, std::vector<uint16_t>{DBE_WRITE}) << (reopen ? "reopen" : "sync");
    }
    ASSERT_EQ(x->fd, -1);
    errors.clear();
    tbl_append(t, record_of(t, {"F", "2"}).data());  // its pages held by the closed index
    tbl_close_all();
    EXPECT_EQ(errors, std::vector<uint16_t>{});
    t = tbl_open(dir.file("T.DBF").c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tbl_open_index(t, dir.file("NAME.NDX").c_str()), 1);
    EXPECT_EQ(tbl_reccount(t), 6);
    EXPECT_TRUE(index_matches_table(t, 1));
}

TEST_F(NavFault, TheCloseSyncsTheIndexesWrittenToAndAFailedSyncKeepsTheMark) {
    struct Case {
        const char* what;
        bool append;    // both keys change; otherwise only TEL's
        int fail_sync;  // counted from the close; 0: none fails
        int close_syncs;
        uint8_t mark_after;
    };
    const Case cases[] = {
        {"TEL only", false, 0, 1, 0},
        {"both", true, 0, 2, 0},
        {"NAME's sync fails", true, 1, 2, 1},
    };
    for (const Case& c : cases) {
        reopen();
        errors.clear();
        if (c.append)
            tbl_append(t, record_of(t, {"F", "2"}).data());
        else {
            tbl_goto(t, 3);  // "C"
            tbl_update(t, record_of(t, {"C", "9"}).data());
        }
        {
            IoFault fault;
            tbl_flush(t);
            EXPECT_EQ(fault.syncs, 2) << c.what;  // the table only: records, then header
        }
        IoFault fault;
        fault.fail_sync = c.fail_sync;
        tbl_close_all();
        EXPECT_EQ(fault.syncs, c.close_syncs) << c.what;
        EXPECT_EQ(mark_on_disk(dir.file("T.DBF")), c.mark_after) << c.what;
        EXPECT_EQ(errors, c.fail_sync ? std::vector<uint16_t>{DBE_WRITE} : std::vector<uint16_t>{}) << c.what;
        fault.heal();
        reopen();
        EXPECT_EQ(tbl_unclean(t), c.mark_after) << c.what;
        EXPECT_TRUE(index_matches_table(t, 1)) << c.what;
        EXPECT_TRUE(index_matches_table(t, 2)) << c.what;
    }
}

TEST_F(NavFault, AnIndexOnNoFieldOfTheTableIsRefused) {
    FieldSpec specs[] = {field("OTHER", 'C', 8)};
    Table* other = tbl_create(dir.file("O.DBF").c_str(), specs, 1);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(tbl_create_index(other, dir.file("OTHER.NDX").c_str(), "OTHER", 0), 0);
    tbl_close(other);
    errors.clear();
    EXPECT_EQ(tbl_open_index(t, dir.file("OTHER.NDX").c_str()), 0);
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_KEYEXPR});
    EXPECT_EQ(t->index_count, 2);
}

}  // namespace

namespace {

TEST_F(NavFault, TheChangeMarkLastsFromTheFirstChangeToAnOrderlyCloseAndOutlivesAnError) {
    const std::string table = dir.file("T.DBF");
    EXPECT_EQ(mark_on_disk(table), 1);  // the fixture's saves left it set: the table is open
    reopen();
    EXPECT_EQ(mark_on_disk(table), 0);
    tbl_append(t, record_of(t, {"F", "2"}).data());
    EXPECT_EQ(mark_on_disk(table), 1);  // on the disk before the change
    tbl_flush(t);
    EXPECT_EQ(mark_on_disk(table), 1);  // kept while the table is open
    tbl_append(t, record_of(t, {"G", "2"}).data());
    tbl_flush(t);
    EXPECT_EQ(mark_on_disk(table), 1);
    db_error(DBE_READ);  // after a complete flush: table and indexes agree
    tbl_close_all();
    EXPECT_EQ(mark_on_disk(table), 0);  // cleared by the orderly close
    t = tbl_open(table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_unclean(t), 0);
    EXPECT_EQ(tbl_reccount(t), 7);
    tbl_append(t, record_of(t, {"H", "2"}).data());
    tbl_flush(t);
    tbl_append(t, record_of(t, {"I", "2"}).data());
    db_error(DBE_READ);  // an engine error while changing: the indexes may be half-changed
    tbl_flush(t);
    tbl_close_all();
    EXPECT_EQ(mark_on_disk(table), 1);
    t = tbl_open(table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_unclean(t), 1);
}

}  // namespace

namespace {

// Records "B0000001", "B0000002", ... as one block of data bytes, the TEL
// field counting down so that its index order is the reverse.
std::vector<uint8_t> batch_of(Table* t, int32_t count) {
    std::vector<uint8_t> data;
    for (int32_t i = 1; i <= count; ++i) {
        char name[16], tel[16];
        std::snprintf(name, sizeof name, "B%07d", i);
        std::snprintf(tel, sizeof tel, "%04d", (count - i) % 10000);
        std::vector<uint8_t> one = record_of(t, {name, tel});
        data.insert(data.end(), one.begin(), one.end());
    }
    return data;
}

TEST_F(NavFault, ABatchIsAppendedAcrossManyWritesAndEveryIndexBuiltOnce) {
    // 13-byte records: some 5,000 go in one write, so 12,000 take three.
    const int32_t count = 12000;
    const std::vector<uint8_t> data = batch_of(t, count);
    const std::string table = dir.file("T.DBF");
    {
        IoFault fault;
        tbl_append_batch(t, data.data(), count);
        EXPECT_EQ(mark_on_disk(table), 1);  // set before the first record was written
        EXPECT_LT(fault.writes, 200);       // not a write per record
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(tbl_reccount(t), 5 + count);
    EXPECT_EQ(field_text(t, 6, 1), "B0000001");
    EXPECT_EQ(field_text(t, 5 + count, 1), "B0012000");
    EXPECT_TRUE(index_matches_table(t, 1));
    EXPECT_TRUE(index_matches_table(t, 2));
    tbl_close_all();
    EXPECT_EQ(mark_on_disk(table), 0);
    t = tbl_open(table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_unclean(t), 0);
    EXPECT_EQ(tbl_reccount(t), 5 + count);
    EXPECT_EQ(field_text(t, 5 + 7777, 1), "B0007777");
}

TEST_F(NavFault, ABatchCutShortByAWriteErrorKeepsTheRecordsWrittenBeforeAndTheMark) {
    const int32_t count = 12000;
    const std::vector<uint8_t> data = batch_of(t, count);
    const std::string table = dir.file("T.DBF");
    reopen();  // the mark cleared: the batch sets it first
    {
        IoFault fault;
        fault.fail_write = 3;  // the mark, the first write of records, then half of the second
        tbl_append_batch(t, data.data(), count);
        tbl_close_all();
    }
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_WRITE});
    EXPECT_EQ(mark_on_disk(table), 1);
    t = tbl_open(table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_unclean(t), 1);
    const int32_t kept = 65536 / 13;  // the first write's records; none of the one cut short
    EXPECT_EQ(tbl_reccount(t), 5 + kept);
    EXPECT_EQ(field_text(t, 5 + kept, 1), "B" + std::to_string(10000000 + kept).substr(1));
}

}  // namespace

namespace {

// Appended records are held back and go to the file together at the flush;
// a write of them that comes up short is reported there, and the header
// then counts only the records it wrote whole, with the mark left for the
// next start.
TEST_F(NavFault, AppendsReachTheFileTogetherAndAFailedWriteOfThemIsReportedAtTheFlush) {
    const std::string table = dir.file("T.DBF");
    {
        IoFault fault;
        for (int i = 0; i < 1000; ++i) tbl_append(t, record_of(t, {"K" + std::to_string(i), "2"}).data());
        EXPECT_EQ(fault.writes, 0);  // none before the flush
        tbl_flush(t);
        EXPECT_LT(fault.writes, 20);  // the records at once, the header, the end mark, the index pages in runs
    }
    EXPECT_TRUE(errors.empty());
    reopen();
    EXPECT_EQ(tbl_reccount(t), 1005);
    EXPECT_EQ(field_text(t, 1005, 1), "K999    ");
    EXPECT_TRUE(index_matches_table(t, 1));
    for (const char* name : {"X", "Y", "Z"}) tbl_append(t, record_of(t, {name, "3"}).data());
    EXPECT_EQ(field_text(t, 1007, 1), "Y       ");  // read from what is held
    {
        IoFault fault;
        fault.fail_write = 1;  // the held records: half of their 40 bytes, so X alone whole
        tbl_flush(t);
    }
    EXPECT_EQ(errors, std::vector<uint16_t>{DBE_WRITE});
    tbl_close_all();
    errors.clear();
    t = tbl_open(table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_unclean(t), 1);
    EXPECT_EQ(tbl_reccount(t), 1006);
    EXPECT_EQ(field_text(t, 1005, 1), "K999    ");
    EXPECT_EQ(field_text(t, 1006, 1), "X       ");
    EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// The pages several indexes hold at a close go to their files side by side
// when there are many (through the host's own functions, not a stand-in):
// the files are those that writes one index after another give.
TEST_F(NavFault, PagesOfSeveralIndexesWrittenSideBySideAreThoseWrittenOneAfterAnother) {
    tbl_close_all();
    const std::vector<std::string> files = {"T.DBF", "NAME.NDX", "TEL.NDX"};
    auto at = [&](const std::string& name) { return dir.file(name.c_str()); };
    for (const std::string& f : files) std::filesystem::copy_file(at(f), at(f + ".orig"));
    std::vector<std::vector<char>> written[2];
    for (int apart = 0; apart < 2; ++apart) {
        for (const std::string& f : files)
            std::filesystem::copy_file(at(f + ".orig"), at(f), std::filesystem::copy_options::overwrite_existing);
        reopen();
        std::mt19937 rng(9);
        for (int i = 0; i < 3000; ++i) {
            std::string name = "N" + std::to_string(rng() % 100000), tel = std::to_string(rng() % 10000);
            tbl_append(t, record_of(t, {name, tel}).data());
        }
        {
            std::optional<IoFault> one_after_another;  // a stand-in: written in turn
            if (apart == 0) one_after_another.emplace();
            tbl_close_all();
        }
        for (const std::string& f : files) written[apart].push_back(file_bytes(at(f)));
    }
    EXPECT_TRUE(errors.empty());
    for (size_t k = 0; k < files.size(); ++k) EXPECT_TRUE(written[0][k] == written[1][k]) << files[k];
    reopen();
    EXPECT_EQ(tbl_reccount(t), 3005);
    EXPECT_TRUE(index_matches_table(t, 1));
    EXPECT_TRUE(index_matches_table(t, 2));
}

}  // namespace

namespace {

// Without room reserved on the disk for them, appended records are not held
// back: each is written at once, and a full disk is reported by the append
// that meets it.
TEST_F(NavFault, WithoutRoomOnTheDiskAnAppendWritesAtOnceAndMeetsAFullDiskItself) {
    const EngineIo saved = engine_io;
    engine_io.reserve = [](int, long, long) { return -1; };
    {
        IoFault fault;
        tbl_append(t, record_of(t, {"F", "2"}).data());
        EXPECT_EQ(fault.writes, 1);  // the record, before the flush
        fault.fail_write = 2;
        fault.sticky = true;
        tbl_append(t, record_of(t, {"G", "2"}).data());
        ASSERT_FALSE(errors.empty());  // at the append itself
        EXPECT_EQ(errors.front(), DBE_WRITE);
    }
    engine_io = saved;
}

}  // namespace
