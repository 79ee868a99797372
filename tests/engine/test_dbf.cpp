// Table files: the bytes written at creation and flush, the record cache,
// field lookup, pack, zap and copy by field names.
#include "tests/engine/io_fault.h"
#include "tests/engine/test_dbf_support.h"

#include "cards/card_record.h"

namespace {

// Fills records 1..texts.size() of a table whose first field is a C field.
void fill_records(TableFile* f, const std::vector<std::string>& texts) {
    // The count goes up before each write because dbf_write refuses a record number above it.
    // Blanking the whole record sets the flag byte to live and pads a short text. The text is cut
    // at the record length less the flag byte, so it cannot run past the buffer; one longer than
    // the first field spills into the next.
    for (size_t i = 0; i < texts.size(); ++i) {
        dbf_set_reccount(f, int32_t(i + 1));
        std::memset(f->record, ' ', dbf_record_len(f));
        std::memcpy(f->record + 1, texts[i].data(), std::min<size_t>(texts[i].size(), dbf_record_len(f) - 1));
        dbf_write(f, int32_t(i + 1));
    }
}

// The header is 32 bytes, one descriptor of 32 bytes for each of 22 fields and a terminator, 32 +
// 704 + 1 = 737; the end mark of the empty table makes 738.
TEST_F(DbfTest, CardTableIsThe738ByteFile) {
    Table* t = tbl_create(path("VOSK.DBF").c_str(), card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    Bytes b = read_bytes(path("VOSK.DBF"));
    ASSERT_EQ(b.size(), 738u);
    EXPECT_EQ(b[0], 0x03);
    // Year, month and day of the last update follow the version byte. The expected values are
    // constants, so the engine has to run on a fixed date here, not on the real one.
    EXPECT_EQ(b[1], 126);  // 2026 - 1900
    EXPECT_EQ(b[2], 12);
    EXPECT_EQ(b[3], 20);
    EXPECT_EQ(le32(b, 4), 0u);
    EXPECT_EQ(le16(b, 8), 737);
    // The record length includes the flag byte: 513 bytes of data and one more.
    EXPECT_EQ(le16(b, 10), 514);
    for (int i = 12; i < 32; ++i) EXPECT_EQ(b[i], 0) << i;
    for (int k = 0; k < CARD_FIELDS; ++k) {
        const uint8_t* d = b.data() + 32 + 32 * k;
        EXPECT_EQ(0, std::memcmp(d, card_schema[k].name, 11)) << k;
        EXPECT_EQ(d[11], 'C');
        // These four bytes of a descriptor are zero on disk; the field positions checked further
        // down exist in memory only.
        EXPECT_EQ(le32(b, 32 + 32 * k + 12), 0u) << k;
        EXPECT_EQ(d[16], card_layout[k].length) << k;
        EXPECT_EQ(d[17], 0);
    }
    EXPECT_EQ(b[736], 0x0D);
    EXPECT_EQ(b[737], 0x1A);
    // Reopened, the in-memory positions are the card image offsets + 1.
    ASSERT_EQ(t->file->field_count, CARD_FIELDS);
    for (int k = 0; k < CARD_FIELDS; ++k) EXPECT_EQ(fd_pos(t->file->fields[k]), card_layout[k].offset + 1u);
    // An empty table stands before its first and after its last record at once, with record number
    // 1 although there is no record 1.
    EXPECT_TRUE(t->bof && t->eof);
    EXPECT_EQ(t->recno, 1);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, OneRecordFlushedEndsWithTheMark) {
    Table* t = tbl_create(path("VOSK.DBF").c_str(), card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    fill_records(t->file, {"ACME"});
    tbl_flush(t);
    Bytes b = read_bytes(path("VOSK.DBF"));
    ASSERT_EQ(b.size(), 737u + 514 + 1);
    EXPECT_EQ(le32(b, 4), 1u);
    // The flag byte comes first in the record, a blank for a live one, so the text starts one byte
    // later.
    EXPECT_EQ(b[737], ' ');
    EXPECT_EQ(std::string(b.begin() + 738, b.begin() + 742), "ACME");
    EXPECT_EQ(b.back(), 0x1A);
    // The flush left the file open and usable.
    t->file->record_no = 0;
    // record_no was cleared above, so the 1 expected next can only come from a read that worked on
    // the reopened file.
    dbf_read(t->file, 1);
    EXPECT_EQ(t->file->record_no, 1);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, FlushWritesOnlyWhenChangedAndSyncs) {
    TableFile* f = dbf_create(path("t.dbf").c_str(), std::vector{spec("a", 'C', 3)}.data(), 1);
    ASSERT_NE(f, nullptr);
    {
        // With no failure set, IoFault only counts calls. Its scope ends before dbf_close, so
        // nothing the close does is in the counts.
        IoFault io;
        dbf_flush(f);
        EXPECT_EQ(io.writes, 2);  // header and end mark
        EXPECT_EQ(io.syncs, 2);   // the records before the header, then the header
        // The first flush cleared the pending change, so this one writes and syncs nothing, though
        // it still closes and reopens the file.
        dbf_flush(f);
        EXPECT_EQ(io.writes, 2);
        EXPECT_EQ(io.syncs, 2);
        EXPECT_EQ(io.opens, 2);  // reopened at each flush
    }
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

// Records must be found by the header length stored in the file, 98 here, and not by one worked
// out from the field count, 97. With 97, record 2 would be read one byte early and A would come
// out as " fg" instead of "fgh".
TEST_F(DbfTest, HeaderOneByteLongerKeepsFieldsAndRecordPlaces) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}, {"B", 'C', 2}}, {" abcde", " fghij"}, 1));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->field_count, 2);
    EXPECT_EQ(dbf_header_len(f), 32 * 2 + 34);
    dbf_read(f, 2);
    EXPECT_EQ(raw_field(f, "A"), "fgh");
    EXPECT_EQ(raw_field(f, "B"), "ij");
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, VersionAndReservedHeaderBytesAreCarried) {
    Bytes image = table_image({{"A", 'C', 3}}, {" abc"});
    image[0] = 0x83;
    for (int i = 12; i < 32; ++i) image[i] = uint8_t(i);
    write_bytes(path("t.dbf"), image);
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    // The write gives the close something to flush. The header is then written again, which is the
    // moment when the version and reserved bytes could be lost.
    dbf_write(f, 1);
    dbf_close(f);
    Bytes b = read_bytes(path("t.dbf"));
    EXPECT_EQ(b[0], 0x83);
    for (int i = 12; i < 32; ++i) EXPECT_EQ(b[i], i);
    EXPECT_EQ(b[1], 126);
}

TEST_F(DbfTest, RecordRangeAndOneRecordCache) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    // Record 1 is loaded first so that the loop can show that a refused read leaves both the
    // buffer and its number alone.
    dbf_read(f, 1);
    // The numbers just outside the range 1 to 2 on either side, and a negative one. Each is
    // refused for reading and for writing with its own report.
    for (int32_t n : {0, 3, -1}) {
        reported_codes().clear();
        dbf_read(f, n);
        EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_RECNO}) << n;
        EXPECT_EQ(f->record_no, 1);
        EXPECT_EQ(raw_field(f, "A"), "one");
        dbf_write(f, n);
        EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_RECNO, DBE_RECNO})) << n;
    }
    // Counting starts only after record 1 has been read, so the read that brought in the block is
    // not included.
    IoFault io;
    dbf_read(f, 2);
    dbf_read(f, 2);
    EXPECT_EQ(io.reads, 0);  // record 2 came with record 1, in one block
    EXPECT_EQ(raw_field(f, "A"), "two");
    dbf_read(f, 1);
    EXPECT_EQ(io.reads, 0);
    dbf_close(f);
}

TEST_F(DbfTest, DeleteRecallAndTheFlag) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    dbf_delete(f, 2);
    EXPECT_EQ(dbf_is_deleted(f, 2), 1);
    EXPECT_EQ(dbf_is_deleted(f, 1), 0);
    dbf_close(f);
    // The header of a one-field table is 32 + 32 + 1 = 65 bytes and a record here is 4, so this is
    // the flag byte of record 2.
    EXPECT_EQ(read_bytes(path("t.dbf"))[65 + 4], '*');
    // Opened afresh, so that the recall works on the mark stored in the file and not on what the
    // first handle remembered.
    f = dbf_open(path("t.dbf").c_str());
    dbf_recall(f, 2);
    EXPECT_EQ(dbf_is_deleted(f, 2), 0);
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, FieldLookupFoldsSingleByteLettersOnly) {
    std::vector<FieldSpec> specs = {
        spec("field_name", 'C', 3), spec("\x89\xEF\x8E\xD0\x96\xBC\x82\x50", 'C', 3),
        spec("\x83\x61x", 'C', 2)};  // a double-byte character whose trail byte is 'a'
    TableFile* f = dbf_create(path("t.dbf").c_str(), specs.data(), int(specs.size()));
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(fd_name(f->fields[0]), "FIELD_NAME");
    // In a double-byte character the second byte may equal an ASCII letter. Creation turns only
    // the single-byte x into X and leaves the 0x61 after the lead byte 0x83 as it is.
    EXPECT_STREQ(fd_name(f->fields[2]), "\x83\x61X");
    // FIELD_NAME fills all ten bytes a name can have. A lookup that cut the name asked for to ten
    // bytes would therefore find it for FIELD_NAMEX too, which must match nothing.
    struct Case {
        const char* name;
        int field;  // index, -1 for none
    } cases[] = {
        {"field_name", 0},
        {"FIELD_NAME", 0},
        {"Field_Name", 0},
        {"\x89\xEF\x8E\xD0\x96\xBC\x82\x50", 1},  // "会社名１"
        {"\x89\xEF\x8E\xD0\x96\xBC"
         "1",
         -1},  // with a single-byte digit
        {"\x83\x61x", 2},
        {"\x83\x41X", -1},  // folding the trail byte would make this match
        {"FIELD_NAMEX", -1},
        {"FIELD_NAME_AND_MUCH_MORE", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        // The result points into the table's own descriptor array, so the test compares addresses
        // and not just names.
        const FieldDesc* d = dbf_field(f, c.name);
        if (c.field < 0)
            EXPECT_EQ(d, nullptr) << c.name;
        else
            EXPECT_EQ(d, &f->fields[c.field]) << c.name;
    }
    dbf_close(f);
}

TEST_F(DbfTest, CopyNameBoundsDoubleByteCharactersAndLength) {
    struct Case {
        const char* from;
        const char* expected;
    } cases[] = {
        {"name", "NAME"},
        {"abcdefghijk", "ABCDEFGHIJ"},             // eleven bytes: ten kept, NUL last
        {"abcdefghi\x89\xEF", "ABCDEFGHI"},        // a character across the tenth byte is dropped
        {"abcdefgh\x89\xEF", "ABCDEFGH\x89\xEF"},  // one that ends at the tenth byte stays
        {"\x82\xD3\x82\xE8\x82\xAA\x82\xC8", "\x82\xD3\x82\xE8\x82\xAA\x82\xC8"},
        {"ab\x89", "AB"},    // a lead byte without its partner
        {"\xB1z", "\xB1Z"},  // half-width katakana is one byte
    };
    for (const Case& c : cases) {
        uint8_t to[12];
        // The filler makes a missing NUL or a write past the eleventh byte visible.
        std::memset(to, 0xEE, sizeof to);
        char from[11] = {};  // a FieldSpec name: 11 bytes, no NUL needed after the 11th
        // Eleven-byte cases fill the array completely and leave no NUL in it, so the copy has to
        // stop by length.
        std::memcpy(from, c.from, strnlen(c.from, sizeof from));
        // For nine letters followed by 89 EF, the lead byte would land on index 9 and its partner
        // on index 10, which belongs to the NUL. Both are dropped, since half a character would
        // corrupt the name.
        dbf_copy_name(to, from);
        EXPECT_STREQ(reinterpret_cast<const char*>(to), c.expected) << c.from;
        EXPECT_EQ(to[10], 0) << c.from;
        EXPECT_EQ(to[11], 0xEE) << c.from;  // nothing past the 11 bytes
    }
}

TEST_F(DbfTest, PackKeepsLiveRecordsInOrderAndCutsTheFile) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" r1", "*r2", " r3", "*r4", " r5"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    dbf_pack(f);
    EXPECT_EQ(dbf_reccount(f), 3);
    // The records have moved, so the buffer no longer stands for any number.
    EXPECT_EQ(f->record_no, 0);
    // Cut only after the header on disk counts 3: until then it counts 5.
    EXPECT_EQ(read_bytes(path("t.dbf")).size(), 65u + 5 * 4 + 1);
    dbf_flush(f);
    Bytes b = read_bytes(path("t.dbf"));
    ASSERT_EQ(b.size(), 65u + 3 * 4 + 1);
    // Each record is a flag, two characters and one blank of padding. The three live ones have
    // moved up over the two deleted ones, with the end mark right behind them.
    EXPECT_EQ(std::string(b.begin() + 65, b.end()), " r1  r3  r5 \x1A");
    EXPECT_EQ(le32(b, 4), 3u);
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, PackWithNothingDeletedWritesNoRecord) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" r1", " r2"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        // Only the pack is inside the counted scope, because a close may write on its own account.
        dbf_pack(f);
        EXPECT_EQ(io.writes, 0);
    }
    EXPECT_EQ(dbf_reccount(f), 2);
    dbf_close(f);
}

TEST_F(DbfTest, ZapLeavesHeaderAndMark) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" r1", " r2"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    // A record is loaded first so that the zap has a buffer number to reset.
    dbf_read(f, 1);
    dbf_zap(f);
    EXPECT_EQ(dbf_reccount(f), 0);
    EXPECT_EQ(f->record_no, 0);
    dbf_close(f);
    Bytes b = read_bytes(path("t.dbf"));
    // 65 bytes of header and the end mark: the space of both records is gone from the file once it
    // is closed.
    ASSERT_EQ(b.size(), 66u);
    EXPECT_EQ(b[65], 0x1A);
    EXPECT_EQ(le32(b, 4), 0u);
}

TEST_F(DbfTest, CopyMatchesFieldsByNameAndAlignsNumbers) {
    write_bytes(path("from.dbf"),
                table_image({{"NAME", 'C', 6}, {"AMOUNT", 'N', 5}, {"CODE", 'I', 2}, {"ONLY", 'C', 2}},
                            {" alpha  1234 7xx", "*b     99999-3yy"}));
    std::vector<FieldSpec> to_specs = {spec("amount", 'N', 3), spec("name", 'C', 3), spec("code", 'I', 4),
                                       spec("extra", 'C', 2)};
    TableFile* to = dbf_create(path("to.dbf").c_str(), to_specs.data(), int(to_specs.size()));
    TableFile* from = dbf_open(path("from.dbf").c_str());
    ASSERT_NE(to, nullptr);
    ASSERT_NE(from, nullptr);
    // Fields are paired by name, whatever their order. Text keeps its left end, "alpha " becoming
    // "alp"; numbers keep their right end, " 1234" becoming "234" and " 7" becoming "   7". ONLY
    // has no partner and is dropped, and EXTRA stays blank. The second source record is marked
    // deleted but arrives as a live one.
    dbf_copy(from, to);
    EXPECT_EQ(dbf_reccount(to), 2);
    dbf_close(from);
    dbf_close(to);
    Bytes b = read_bytes(path("to.dbf"));
    size_t header = 32 * 4 + 33;
    // A target record is the flag byte and 3 + 3 + 4 + 2 bytes of fields, 13 in all.
    ASSERT_EQ(b.size(), header + 2 * 13 + 1);
    EXPECT_EQ(std::string(b.begin() + long(header), b.end()), " 234alp   7   999b    -3  \x1A");
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, LongPathsAreRefused) {
    std::string long_path = path(std::string(90, 'x'));
    // The path is refused as a whole. Cutting it to fit would create or open a file of another
    // name.
    EXPECT_EQ(dbf_create(long_path.c_str(), std::vector{spec("A", 'C', 1)}.data(), 1), nullptr);
    EXPECT_EQ(dbf_open(long_path.c_str()), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_CREATE, DBE_OPEN}));
    EXPECT_FALSE(std::filesystem::exists(long_path));
}

TEST_F(DbfTest, CreateRefusesFieldListsNoFileCanHold) {
    std::vector<FieldSpec> zero_length = {spec("A", 'C', 0)};
    // 300 fields of 255 bytes need 76,501 bytes with the flag, more than the 65,535 that the
    // 16-bit record length can express. The header, 9,633 bytes, would still fit.
    std::vector<FieldSpec> too_long(300, spec("A", 'C', 255));
    EXPECT_EQ(dbf_create(path("a.dbf").c_str(), zero_length.data(), 1), nullptr);
    EXPECT_EQ(dbf_create(path("b.dbf").c_str(), zero_length.data(), 0), nullptr);
    EXPECT_EQ(dbf_create(path("c.dbf").c_str(), too_long.data(), int(too_long.size())), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_CREATE, DBE_CREATE, DBE_CREATE}));
}

TEST_F(DbfTest, CreateOverAnOlderFileKeepsNothingOfIt) {
    write_bytes(path("t.dbf"), Bytes(5000, 'z'));
    TableFile* f = dbf_create(path("t.dbf").c_str(), std::vector{spec("A", 'C', 1)}.data(), 1);
    ASSERT_NE(f, nullptr);
    dbf_close(f);
    // A header of 65 bytes and the mark. Without truncation at creation the old bytes would remain
    // behind the mark.
    EXPECT_EQ(read_bytes(path("t.dbf")).size(), 66u);
}

TEST_F(DbfTest, MissingFileIsCodeThree) {
    EXPECT_EQ(dbf_open(path("none.dbf").c_str()), nullptr);
    EXPECT_EQ(tbl_open(path("none.dbf").c_str()), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_OPEN, DBE_OPEN}));
    EXPECT_EQ(db_errno, DBE_OPEN);
    // A failed tbl_open must not leave an entry in the list of open tables.
    EXPECT_EQ(tbl_list_head(), nullptr);
}

}  // namespace
