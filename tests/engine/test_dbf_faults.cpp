// Table files that lie about themselves, and every short read, short write,
// failed sync and failed allocation on the way through open, create, flush
// and the record operations.
#include "tests/engine/io_fault.h"
#include "tests/engine/test_dbf_support.h"

#include "cards/card_record.h"

namespace {

// The header takes 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 3 + 4 = 8, so the records start at
// 97 and 105 and the end mark is at 113. The offsets and damaged values in the tests below rest on
// these numbers.
Bytes good_image() { return table_image({{"A", 'C', 3}, {"B", 'N', 4}}, {" abc  12", " def  34"}); }

TEST_F(DbfTest, HeadersThatDisagreeWithTheFileAreReadErrors) {
    // Each case breaks one thing in an image of 114 bytes. A count of 3 would need 97 + 24 = 121
    // bytes. A count of 0x7FFFFFFF times 8 does not fit in 32 bits and would wrap to a negative
    // size, so the check must not multiply in that width. The shortest header allowed, 65 bytes,
    // has one descriptor.
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"header length below 65", [](Bytes& b) { put_le16(b, 8, 64); }},
        {"header length 0", [](Bytes& b) { put_le16(b, 8, 0); }},
        {"record length 0", [](Bytes& b) { put_le16(b, 10, 0); }},
        {"record length longer than the fields", [](Bytes& b) { put_le16(b, 10, 9); }},
        {"record length shorter than the fields", [](Bytes& b) { put_le16(b, 10, 7); }},
        {"field length 0", [](Bytes& b) { b[32 + 16] = 0; }},
        {"more descriptors than the file holds", [](Bytes& b) { put_le16(b, 8, 0xFFF1); }},
        {"record count beyond the file", [](Bytes& b) { put_le32(b, 4, 3); }},
        {"record count far beyond the file", [](Bytes& b) { put_le32(b, 4, 0x7FFFFFFF); }},
        {"negative record count", [](Bytes& b) { put_le32(b, 4, 0x80000000u); }},
        {"header cut short", [](Bytes& b) { b.resize(20); }},
        {"descriptors cut short", [](Bytes& b) { b.resize(70); }},
    };
    for (const Case& c : cases) {
        // The damaged image is kept for comparing with the file afterwards, since a refused table
        // must be left as it was, without any repair.
        Bytes image = good_image();
        c.damage(image);
        write_bytes(path("bad.dbf"), image);
        reported_codes().clear();
        EXPECT_EQ(tbl_open(path("bad.dbf").c_str()), nullptr) << c.what;
        EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_READ}) << c.what;
        EXPECT_EQ(tbl_list_head(), nullptr);
        EXPECT_EQ(read_bytes(path("bad.dbf")), image) << c.what << ": the file was changed";
    }
}

TEST_F(DbfTest, DescriptorNamesWithoutNulStayInTheirBytes) {
    Bytes image = good_image();
    // Byte 16, the field length, stays 3; otherwise the lengths would no longer add up to the
    // record length and the open would be refused for that reason.
    for (int i = 0; i < 32; ++i)
        if (i != 16) image[32 + i] = 'Q';  // name, type and filler all 'Q' for the first field
    write_bytes(path("t.dbf"), image);
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    // Of the eleven name bytes ten are kept and the last ends the string, so the name does not run
    // on into the type byte.
    EXPECT_EQ(std::strlen(fd_name(f->fields[0])), 10u);
    EXPECT_NE(dbf_field(f, "QQQQQQQQQQ"), nullptr);
    dbf_close(f);
}

TEST_F(DbfTest, EveryShortReadWhileOpeningIsReported) {
    write_bytes(path("t.dbf"), good_image());
    // A first run without failures finds out how many reads an open needs, and the loop then fails
    // each of them in turn. A read added to the open later is covered without changing the test.
    int reads = 0;
    {
        IoFault io;
        TableFile* f = dbf_open(path("t.dbf").c_str());
        ASSERT_NE(f, nullptr);
        reads = io.reads;
        dbf_close(f);
    }
    // With a count of zero the loop would pass without testing anything.
    ASSERT_GT(reads, 0);
    for (int n = 1; n <= reads; ++n) {
        reported_codes().clear();
        IoFault io;
        io.fail_read = n;
        EXPECT_EQ(tbl_open(path("t.dbf").c_str()), nullptr) << n;
        EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_READ}) << n;
    }
}

TEST_F(DbfTest, EveryFailedAllocationIsReportedAndFreesTheRest) {
    write_bytes(path("t.dbf"), good_image());
    std::vector<FieldSpec> specs = {spec("A", 'C', 3)};
    // Opening and creating allocate in the same order, so one number picks the same allocation in
    // both. Each call gets a fresh IoFault because the count has to start again at 1.
    for (int n = 1; n <= 3; ++n) {  // the TableFile, its descriptors, its record buffer
        reported_codes().clear();
        {
            IoFault io;
            io.fail_alloc = n;
            EXPECT_EQ(tbl_open(path("t.dbf").c_str()), nullptr) << n;
        }
        {
            IoFault io;
            io.fail_alloc = n;
            EXPECT_EQ(dbf_create(path("c.dbf").c_str(), specs.data(), 1), nullptr) << n;
        }
        EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_NOMEM, DBE_NOMEM})) << n;
    }
    reported_codes().clear();
    IoFault io;
    // By now the TableFile is complete, so this failure has to undo a successful open and also
    // keep the table out of the list.
    io.fail_alloc = 4;  // the Table itself
    EXPECT_EQ(tbl_open(path("t.dbf").c_str()), nullptr);
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_NOMEM});
    EXPECT_EQ(tbl_list_head(), nullptr);
}

TEST_F(DbfTest, EveryShortWriteWhileCreatingIsReported) {
    int writes = 0;
    {
        IoFault io;
        TableFile* f = dbf_create(path("t.dbf").c_str(), card_schema.data(), CARD_FIELDS);
        ASSERT_NE(f, nullptr);
        writes = io.writes;  // those of the creation, not of the close
        dbf_close(f);
    }
    ASSERT_GT(writes, 0);
    for (int n = 1; n <= writes; ++n) {
        reported_codes().clear();
        IoFault io;
        io.fail_write = n;
        EXPECT_EQ(dbf_create(path("t.dbf").c_str(), card_schema.data(), CARD_FIELDS), nullptr) << n;
        EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_WRITE}) << n;
        // The header may be partly on disk when a write fails, so creation removes the file before
        // it returns.
        EXPECT_FALSE(std::filesystem::exists(path("t.dbf"))) << n << ": a partial file was left";
    }
    reported_codes().clear();
    IoFault io;
    // Failing to open the new file is a creation error, unlike a failed write into it.
    io.fail_open = 1;
    EXPECT_EQ(tbl_create(path("t.dbf").c_str(), card_schema.data(), CARD_FIELDS), nullptr);
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_CREATE});
}

TEST_F(DbfTest, FlushFailuresAreWriteErrorsAndAreRetried) {
    TableFile* f = dbf_create(path("t.dbf").c_str(), std::vector{spec("A", 'C', 3)}.data(), 1);
    ASSERT_NE(f, nullptr);
    // The four rounds share one table. Each relies on the round before having left dirty set, as a
    // flush of an unchanged table would write nothing and so could not fail.
    for (int which = 0; which < 4; ++which) {
        reported_codes().clear();
        {
            IoFault io;
            if (which == 0) io.fail_write = 1;  // header
            if (which == 1) io.fail_write = 2;  // end mark
            if (which == 2) io.fail_sync = 1;   // before the header
            if (which == 3) io.fail_sync = 2;   // after it
            dbf_flush(f);
        }
        EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_WRITE}) << which;
        EXPECT_TRUE(f->dirty) << which;  // the next flush tries again
    }
    reported_codes().clear();
    // With the faults gone, the close makes good the flush that failed four times and leaves the
    // 65-byte header and the mark.
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
    EXPECT_EQ(read_bytes(path("t.dbf")).size(), 66u);
}

TEST_F(DbfTest, RecordReadAndWriteFailures) {
    write_bytes(path("t.dbf"), good_image());
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        io.fail_read = 1;
        dbf_read(f, 2);
        // After a failed read the buffer stands for no record, so its number is 0.
        EXPECT_EQ(f->record_no, 0);
        io.fail_write = 1;
        dbf_write(f, 1);
        EXPECT_EQ(f->record_no, 0);
    }
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_READ, DBE_WRITE}));
    // The failure is not remembered: the same record is asked of the file again and arrives.
    dbf_read(f, 2);
    EXPECT_EQ(f->record_no, 2);
    dbf_close(f);
}

TEST_F(DbfTest, ReopenFailureAfterFlushMakesLaterAccessFail) {
    write_bytes(path("t.dbf"), good_image());
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        // A flush closes the file and opens it again, and this open is the one that fails. The
        // table is unchanged, so nothing is lost and nothing is reported yet.
        io.fail_open = 1;
        dbf_flush(f);
    }
    EXPECT_EQ(f->fd, -1);
    EXPECT_TRUE(codes().empty());
    // Without a handle, reading and writing each report their usual error; the table can still be
    // closed.
    dbf_read(f, 1);
    dbf_write(f, 1);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_READ, DBE_WRITE}));
    dbf_close(f);
}

TEST_F(DbfTest, ChangesThatCannotReachTheFileAreReportedAtClose) {
    write_bytes(path("t.dbf"), good_image());
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        io.fail_open = 1;
        dbf_flush(f);  // the reopen fails
    }
    // Set by hand to stand for a change the file has not received. It makes the close try a flush,
    // which first needs the file reopened.
    f->dirty = true;
    {
        IoFault io;
        io.fail_open = 1;
        dbf_close(f);  // and so does the last try
    }
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_WRITE});
}

TEST_F(DbfTest, ALostHandleIsReopenedForTheNextFlush) {
    write_bytes(path("t.dbf"), good_image());
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        io.fail_open = 1;
        dbf_flush(f);
    }
    ASSERT_EQ(f->fd, -1);
    // A smaller count gives the flush at close something to show in the file: the header must say
    // 1 and the end mark must move to byte 105, where record 2 began.
    dbf_set_reccount(f, 1);
    f->dirty = true;
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
    Bytes b = read_bytes(path("t.dbf"));
    EXPECT_EQ(le32(b, 4), 1u);
    EXPECT_EQ(b[97 + 8], 0x1A);  // the end mark right after record 1
}

TEST_F(DbfTest, AFullDiskWhileAppendingLeavesTheEarlierRecordsReadable) {
    write_bytes(path("t.dbf"), good_image());
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        io.fail_write = 1;
        // Every write from the first failing one onwards fails as well, as on a full disk;
        // otherwise the close would succeed.
        io.sticky = true;
        // The count rises in memory only. The record's write fails and so does the flush at close,
        // which gives the two reports, and the header on disk still says 2. Had it said 3 without
        // the third record, the file would be refused at the next open.
        dbf_set_reccount(f, 3);
        std::memcpy(f->record, " ghi  56", 8);
        dbf_write(f, 3);
        dbf_close(f);
    }
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_WRITE, DBE_WRITE}));
    reported_codes().clear();
    f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dbf_reccount(f), 2);
    dbf_read(f, 1);
    EXPECT_EQ(raw_field(f, "A"), "abc");
    dbf_read(f, 2);
    EXPECT_EQ(raw_field(f, "A"), "def");
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

// A handler that closes every table on each report; reports made while the
// tables are being closed call it again.
void close_all_again(uint16_t code) {
    // The code is stored before the nested call, so the reports stay in the order in which they
    // arose.
    collect_code(code);
    tbl_close_all();
}

TEST_F(DbfTest, CloseAllSurvivesErrorsWhileClosing) {
    std::vector<FieldSpec> specs = {spec("A", 'C', 3)};
    Table* a = tbl_create(path("a.dbf").c_str(), specs.data(), 1);
    Table* b = tbl_create(path("b.dbf").c_str(), specs.data(), 1);
    ASSERT_TRUE(a && b);
    // Both tables need a pending change, or closing them would write nothing and the handler would
    // never run.
    a->file->dirty = b->file->dirty = true;
    db_set_error_handler(close_all_again);
    IoFault io;
    io.fail_write = 1;
    io.sticky = true;  // the disk is full
    tbl_close_all();
    EXPECT_EQ(tbl_list_head(), nullptr);
    // One report for each table: the nested call must not close again the table whose close is
    // still under way, or it would report a second time.
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_WRITE, DBE_WRITE}));
}

}  // namespace
