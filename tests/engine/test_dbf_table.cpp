// Tables: opening and positions, the list of open tables, record and field
// transfer, creation from a structure table, and the text conversions.
#include "tests/engine/io_fault.h"
#include "tests/engine/test_dbf_support.h"

#include <cmath>

#include "cards/card_record.h"

namespace {

// Drives the tbl_ calls and compares their results with the record buffer, the table's state and
// the bytes on disk. Tests that need given contents write an image and open it; others create a
// table, and some then make record 1 by hand with dbf_set_reccount and dbf_write. Reported codes
// are compared as a whole list, so an extra, missing or misplaced report fails the test. The
// sample record is 26 bytes: flag at 0, name at 1, count at 6, price at 11, day at 17 and ok at
// 25.
std::vector<FieldSpec> sample_specs() {
    return {spec("name", 'C', 5), spec("count", 'I', 5), spec("price", 'N', 6, 2), spec("day", 'D', 8),
            spec("ok", 'L', 1)};
}

TEST_F(DbfTest, OpenPositionsAtRecordOne) {
    // The leading blank of each record is its flag byte, so the record length below is 1 + 3 = 4.
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two"}));
    Table* t = tbl_open(path("t.dbf").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tbl_recno(t), 1);
    EXPECT_EQ(tbl_bof(t), 0);
    EXPECT_EQ(tbl_eof(t), 0);
    EXPECT_EQ(tbl_reccount(t), 2);
    EXPECT_EQ(tbl_reclen(t), 4);
    EXPECT_EQ(tbl_field(t, 1), &t->file->fields[0]);
    // Field numbers count from 1, so with one field both 0 and 2 lie outside.
    EXPECT_EQ(tbl_field(t, 0), nullptr);
    EXPECT_EQ(tbl_field(t, 2), nullptr);
    EXPECT_EQ(tbl_index(t, 1), nullptr);
}

TEST_F(DbfTest, ListOfOpenTablesNewestFirst) {
    std::vector<FieldSpec> specs = {spec("A", 'C', 1)};
    Table* a = tbl_create(path("a.dbf").c_str(), specs.data(), 1);
    Table* b = tbl_create(path("b.dbf").c_str(), specs.data(), 1);
    Table* c = tbl_create(path("c.dbf").c_str(), specs.data(), 1);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(tbl_list_head(), c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    // Closing the middle table must join its neighbours: c then points to a.
    tbl_close(b);
    EXPECT_EQ(c->next, a);
    tbl_close_all();
    EXPECT_EQ(tbl_list_head(), nullptr);
    tbl_close_all();  // nothing open: nothing happens
    tbl_close(nullptr);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, FlushAndCloseReachTheAttachedIndexes) {
    Table* t = tbl_create(path("VOSK.DBF").c_str(), card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(tbl_create_index(t, path("VOSK_NAM.NDX").c_str(), card_field_name(CF_KANA), 0), 1);
    // The result is the number of the new index; numbers start at 1, as does the use of the index
    // array.
    ASSERT_EQ(tbl_index(t, 1), t->index[1]);
    CardRecord card;
    record_clear(card);
    card_field_set(card, CF_KANA, "ﾔﾏﾀﾞ");
    tbl_append(t, card_bytes(card));
    {
        IoFault io;
        tbl_flush_all();
        EXPECT_EQ(io.syncs, 2);  // the table, records then header; the mark covers the index
    }
    {
        IoFault io;
        tbl_close(t);            // a leak check catches an index left open
        EXPECT_EQ(io.syncs, 1);  // the index, before the mark is cleared
    }
    // Offset 4 of the header holds the record count, read here from disk after the close.
    EXPECT_EQ(le32(read_bytes(path("VOSK.DBF")), 4), 1u);
    EXPECT_TRUE(codes().empty());
}

// A handler that closes every table while an engine operation is under way,
// as the application's handler does before it ends the program.
void close_all_handler(uint16_t code) {
    // The code is noted before the tables go, so the test can still see what was reported.
    collect_code(code);
    tbl_close_all();
}

TEST_F(DbfTest, CloseAllFromInsideTheHandlerFlushesEveryTable) {
    std::vector<FieldSpec> specs = {spec("A", 'C', 2)};
    Table* a = tbl_create(path("a.dbf").c_str(), specs.data(), 1);
    Table* b = tbl_create(path("b.dbf").c_str(), specs.data(), 1);
    ASSERT_TRUE(a && b);
    // Count and record are changed without a flush, so the file shows one record only if closing
    // writes the header.
    dbf_set_reccount(a->file, 1);
    dbf_write(a->file, 1);
    db_set_error_handler(close_all_handler);
    // The handler closes b while this call is still working on it, so after the report the call
    // must return without using the table again. The null buffer is never filled, because the
    // field is not found.
    EXPECT_EQ(tbl_get_field(b, "missing", nullptr, 0), 0);
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_NOFIELD});
    EXPECT_EQ(tbl_list_head(), nullptr);
    EXPECT_EQ(le32(read_bytes(path("a.dbf")), 4), 1u);  // flushed on the way out
}

TEST_F(DbfTest, ReadCopiesTheDataBoundedByTheCallersBuffer) {
    // The fields add up to 200 + 255 + 145 = 600 data bytes, more than the card takes, so the copy
    // must stop at the card's size.
    write_bytes(
        path("long.dbf"),
        table_image({{"A", 'C', 200}, {"B", 'C', 255}, {"C", 'C', 145}}, {" " + std::string(600, 'x')}));
    Table* t = tbl_open(path("long.dbf").c_str());
    ASSERT_NE(t, nullptr);
    CardRecord card;
    // A non-zero fill shows any byte the read leaves alone.
    card.bytes.fill(1);
    tbl_read(t, card_bytes(card), sizeof card);
    // The first byte is already an x: the flag byte is not part of what tbl_read copies.
    EXPECT_EQ(std::string(card.bytes.begin(), card.bytes.end()), std::string(CARD_RECORD_SIZE, 'x'));

    write_bytes(path("short.dbf"), table_image({{"A", 'C', 3}}, {" abc"}));
    Table* s = tbl_open(path("short.dbf").c_str());
    ASSERT_NE(s, nullptr);
    tbl_read(s, card_bytes(card), sizeof card);
    EXPECT_EQ(std::string(card.bytes.begin(), card.bytes.begin() + 3), "abc");
    // Past the three data bytes the rest of the buffer is zeroed, which also wipes the x bytes of
    // the first read.
    for (size_t i = 3; i < card.bytes.size(); ++i) ASSERT_EQ(card.bytes[i], 0) << i;
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, ReadAndLoadNeedACurrentRecord) {
    // The temporary vector lives until the end of the full statement, long enough for the create
    // call to read the spec.
    Table* t = tbl_create(path("t.dbf").c_str(), std::vector{spec("A", 'C', 3)}.data(), 1);
    ASSERT_NE(t, nullptr);
    uint8_t out[3] = {7, 7, 7};
    tbl_read(t, out, sizeof out);
    tbl_load(t);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_NOREC, DBE_NOREC}));
    // A refused read leaves the caller's buffer as it was.
    EXPECT_EQ(out[0], 7);
}

TEST_F(DbfTest, PutAndGetFieldsOfEveryType) {
    std::vector<FieldSpec> specs = sample_specs();
    Table* t = tbl_create(path("t.dbf").c_str(), specs.data(), int(specs.size()));
    ASSERT_NE(t, nullptr);
    // Makes record 1 by hand. The bof and eof flags of the empty table are cleared too, so that
    // the table stands on that record.
    dbf_set_reccount(t->file, 1);
    dbf_write(t->file, 1);
    t->bof = t->eof = 0;
    int32_t count = 42;
    double price = 3.14159;
    tbl_put_field(t, "name", "ABC");
    // Field names match without regard to case: COUNT finds count.
    tbl_put_field(t, "COUNT", &count);
    tbl_put_field(t, "Price", &price);
    // Only the field's 8 characters are taken; the extra text must not run into the ok field
    // behind it.
    tbl_put_field(t, "day", "19941231extra");
    tbl_put_field(t, "ok", "T");
    // The offset skips the flag byte. Text is filled with blanks on the right, numbers on the
    // left: 42 in five places, then 3.14159 rounded to two decimals in six.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->file->record) + 1, 25), "ABC     42  3.1419941231T");

    char text[16];
    EXPECT_EQ(tbl_get_field(t, "name", text, sizeof text), 'C');
    // The two blanks that fill up the stored name are dropped on the way out.
    EXPECT_STREQ(text, "ABC");
    EXPECT_EQ(tbl_get_field(t, "day", text, sizeof text), 'D');
    EXPECT_STREQ(text, "19941231");
    // A size of 4 leaves room for three characters and the terminator.
    EXPECT_EQ(tbl_get_field(t, "day", text, 4), 'D');  // cut to the caller's buffer
    EXPECT_STREQ(text, "199");
    int32_t got_count = 0;
    EXPECT_EQ(tbl_get_field(t, "count", &got_count, sizeof got_count), 'I');
    EXPECT_EQ(got_count, 42);
    double got_price = 0;
    EXPECT_EQ(tbl_get_field(t, "price", &got_price, sizeof got_price), 'N');
    // The value comes back from the stored text, so the digits after 3.14 are gone.
    EXPECT_DOUBLE_EQ(got_price, 3.14);
    EXPECT_TRUE(codes().empty());

    EXPECT_EQ(tbl_get_field(t, "nothing", text, sizeof text), 0);
    tbl_put_field(t, "nothing", "x");
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_NOFIELD, DBE_NOFIELD}));
}

TEST_F(DbfTest, NumbersWiderThanTheFieldKeepTheirFirstCharacters) {
    std::vector<FieldSpec> specs = sample_specs();
    Table* t = tbl_create(path("t.dbf").c_str(), specs.data(), int(specs.size()));
    ASSERT_NE(t, nullptr);
    dbf_set_reccount(t->file, 1);
    dbf_write(t->file, 1);
    t->bof = t->eof = 0;
    // Eight characters for a field of five: -1234 is kept.
    int32_t count = -1234567;
    // Written out in full this has 301 digits before the point; the first six, 100000, are kept.
    double price = 1e300;
    tbl_put_field(t, "count", &count);
    tbl_put_field(t, "price", &price);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->file->record) + 6, 11), "-1234100000");
}

TEST_F(DbfTest, BlankedBufferKeepsWhatIsPutIntoIt) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}, {"B", 'C', 3}}, {" oneONE"}));
    Table* t = tbl_open(path("t.dbf").c_str());
    ASSERT_NE(t, nullptr);
    tbl_blank(t);
    // Record number 0 means the buffer belongs to no record in the file.
    EXPECT_EQ(t->file->record_no, 0);
    tbl_put_field(t, "A", "new");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->file->record), 7), " new   ");
    // Without a blank the current record is loaded first.
    t->file->blanked = false;
    // The table still stands on record 1, so loading it brings back one and drops the unsaved new;
    // then xy, padded with a blank, replaces ONE.
    tbl_put_field(t, "B", "xy");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->file->record), 7), " onexy ");
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, PutFieldOutsideTheRecordsReportsRecno) {
    Table* t = tbl_create(path("t.dbf").c_str(), std::vector{spec("A", 'C', 3)}.data(), 1);
    ASSERT_NE(t, nullptr);
    // The table is empty, so there is no record to load before the put. The code differs from the
    // one tbl_read and tbl_load report in the same state.
    tbl_put_field(t, "A", "abc");
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_RECNO});
}

TEST_F(DbfTest, CreateFromStructureTable) {
    std::vector<FieldImage> structure = {
        {"FIELD_NAME", 'C', 10}, {"FIELD_TYPE", 'C', 1}, {"FIELD_LEN", 'N', 3}, {"FIELD_DEC", 'N', 3}};
    // Each record is a flag, ten characters of name, one of type, three of length and three of
    // decimals. The name ends at its first blank and is put in capitals, so "price junk" becomes
    // PRICE, while LONGERNAME uses all ten places.
    write_bytes(path("s.dbf"),
                table_image(structure, {" NAME      C 20  0", " price junkN  8  2", " LONGERNAMEC  1  0"}));
    Table* t = tbl_create_from(path("new.dbf").c_str(), path("s.dbf").c_str());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->file->field_count, 3);
    EXPECT_STREQ(fd_name(t->file->fields[0]), "NAME");
    EXPECT_STREQ(fd_name(t->file->fields[1]), "PRICE");
    EXPECT_STREQ(fd_name(t->file->fields[2]), "LONGERNAME");
    EXPECT_EQ(fd_type(t->file->fields[1]), 'N');
    EXPECT_EQ(fd_len(t->file->fields[1]), 8);
    EXPECT_EQ(fd_dec(t->file->fields[1]), 2);
    EXPECT_EQ(tbl_reclen(t), 1 + 20 + 8 + 1);
    EXPECT_EQ(tbl_reccount(t), 0);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, CreateFromRefusesIncompleteOrImpossibleStructures) {
    // FIELD_DEC is absent, which gives DBE_STRUCT.
    write_bytes(path("s.dbf"),
                table_image({{"FIELD_NAME", 'C', 10}, {"FIELD_TYPE", 'C', 1}, {"FIELD_LEN", 'N', 3}},
                            {" NAME      C 20"}));
    EXPECT_EQ(tbl_create_from(path("new.dbf").c_str(), path("s.dbf").c_str()), nullptr);
    std::vector<FieldImage> structure = {
        {"FIELD_NAME", 'C', 10}, {"FIELD_TYPE", 'C', 1}, {"FIELD_LEN", 'N', 3}, {"FIELD_DEC", 'N', 3}};
    // A length of 300 does not fit the single length byte of a descriptor, so creation is refused
    // with DBE_CREATE.
    write_bytes(path("z.dbf"), table_image(structure, {" NAME      C300  0"}));
    EXPECT_EQ(tbl_create_from(path("new.dbf").c_str(), path("z.dbf").c_str()), nullptr);
    EXPECT_EQ(tbl_create_from(path("new.dbf").c_str(), path("missing.dbf").c_str()), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_STRUCT, DBE_CREATE, DBE_OPEN}));
    EXPECT_FALSE(std::filesystem::exists(path("new.dbf")));
    // The structure table opened along the way must be closed on the failing paths as well.
    EXPECT_EQ(tbl_list_head(), nullptr);
}

TEST(FieldConversion, TextToDouble) {
    // Leading blanks and tabs are skipped and reading ends at the first character that does not
    // fit, so "\t-2.5e2x" gives -250. An exponent without digits is ignored: "1e+" is 1. The
    // length rules over the text, hence 123 from "12345" with length 3. Unlike strtod, the
    // conversion does not accept nan, inf or hexadecimal.
    struct Case {
        const char* text;
        int length;
        double expected;
    } cases[] = {
        {"  3.14", 6, 3.14},
        {"\t-2.5e2x", 8, -250},
        {"+.5", 3, 0.5},
        {"7.", 2, 7},
        {"1e", 2, 1},
        {"1e+", 3, 1},
        {"12345", 3, 123},
        {"", 0, 0},
        {"   ", 3, 0},
        {"-", 1, 0},
        {".", 1, 0},
        {"abc", 3, 0},
        {"1e999", 5, HUGE_VAL},
        {"1e-999", 6, 0},
        {"nan", 3, 0},
        {"inf", 3, 0},
        {"0x10", 4, 0},
        {"1,5", 3, 1},
    };
    for (const Case& c : cases) {
        // The text is the last bytes of its buffer, so any look past it is caught.
        std::vector<uint8_t> buffer(c.text, c.text + c.length);
        EXPECT_EQ(fld_to_double(buffer.data(), c.length), c.expected) << c.text;
    }
}

TEST(FieldConversion, TextToIntegers) {
    // Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1, and 2147483648 becomes the
    // lowest int32_t. A blank after the sign ends the number before any digit, so "- 1" is 0.
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"   42", 42}, {" -17x", -17},    {"+8", 8},
        {"", 0},       {"x1", 0},         {"- 1", 0},
        {"\t9", 9},    {"4294967297", 1}, {"2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(fld_to_long(buffer.data(), int(buffer.size())), c.expected) << c.text;
    }
    // The 29 blanks use up all but two of those characters, leaving the digits 12.
    std::string padded = std::string(29, ' ') + "12345";  // only 31 characters are read
    EXPECT_EQ(fld_to_int(reinterpret_cast<const uint8_t*>(padded.data()), int(padded.size())), 12);
    std::string wide = "70000";
    // The result is cut to 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(fld_to_int(reinterpret_cast<const uint8_t*>(wide.data()), 5), int16_t(70000 - 65536));
}

// Another program renames its own table over the open one's name: the
// flush that opens the file again by name finds another file there, says so
// and keeps writing only into the file it opened.
TEST_F(DbfTest, AFlushThatFindsAnotherFileUnderTheNameDoesNotWriteIntoIt) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two", " six"}));
    const Bytes replacement = table_image({{"A", 'C', 3}}, {" new"});
    write_bytes(path("other.dbf"), replacement);
    Table* t = tbl_open(path("t.dbf").c_str());
    ASSERT_NE(t, nullptr);
    std::filesystem::create_hard_link(path("t.dbf"), path("kept.dbf"));  // the one opened, under a second name
    // The rename changes only which file the name leads to; the opened one lives on and stays
    // reachable as kept.dbf.
    std::filesystem::rename(path("other.dbf"), path("t.dbf"));
    tbl_append(t, reinterpret_cast<const uint8_t*>("ten"));
    tbl_flush(t);
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_REPLACED});
    // Record 4 is the one just appended. Updating it after the report shows that later writes
    // still go to the opened file.
    tbl_goto(t, 4);
    tbl_update(t, reinterpret_cast<const uint8_t*>("end"));
    tbl_close(t);
    // Compared byte for byte, so even a rewritten header in the other file would be noticed.
    EXPECT_EQ(read_bytes(path("t.dbf")), replacement);
    const Bytes kept = read_bytes(path("kept.dbf"));
    // Stops here on a wrong count, before the offsets below rely on four records being there.
    ASSERT_EQ(le32(kept, 4), 4u);
    // Records are 4 bytes long, so the fourth begins 3 * 4 = 12 bytes after the header and ends at
    // 16; its first byte is the blank flag.
    EXPECT_EQ(std::string(kept.begin() + le16(kept, 8) + 12, kept.begin() + le16(kept, 8) + 16), " end");
}

}  // namespace
