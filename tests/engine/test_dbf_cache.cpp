// The table file's read cache: every record read is what the file holds,
// through appends, updates, deletion marks, removals, packs, zaps, failed
// writes and flushes; records come from the file a block at a time, and a
// record the file does not give is a read error even once it was held; a file
// larger than the cache shares its places; a file read in in the background
// is the file's through changes made while it is being read, and a read
// that fails there leaves the block to the engine's own; tbl_peek shows what
// tbl_read copies, and a filter set to peek is given no copy; a count gives
// a peek filter (or its counter) every record it shows as tbl_peek would,
// held or not.
#include "engine/dbf_cache.h"
#include "tests/engine/io_fault.h"
#include "tests/engine/test_dbf_support.h"

#include <unistd.h>

#include <filesystem>
#include <random>

namespace {

// Record n of the file on disk (flag byte first).
Bytes stored_record(const Bytes& file, const TableFile* f, int32_t n) {
    size_t at = dbf_header_len(f) + size_t(n - 1) * dbf_record_len(f);
    if (at + dbf_record_len(f) > file.size()) return {};
    return Bytes(file.begin() + long(at), file.begin() + long(at + dbf_record_len(f)));
}

// Every record as the engine reads it equals the file's bytes, once the
// appended records held back for one write are in the file.
::testing::AssertionResult reads_match_file(TableFile* f, const std::string& path) {
    if (!dbf_write_held(f)) return ::testing::AssertionFailure() << "the held records were not written";
    Bytes file = read_bytes(path);
    for (int32_t n = 1; n <= dbf_reccount(f); ++n) {
        const uint8_t* peeked = dbf_peek(f, n);
        Bytes want = stored_record(file, f, n);
        if (peeked == nullptr || want.empty() || !std::equal(want.begin(), want.end(), peeked))
            return ::testing::AssertionFailure() << "record " << n << " differs from the file";
    }
    return ::testing::AssertionSuccess();
}

std::vector<uint8_t> data_of(std::mt19937& rng, int length) {
    std::vector<uint8_t> data(static_cast<size_t>(length));
    for (uint8_t& c : data) c = uint8_t('A' + rng() % 26);
    return data;
}

}  // namespace

TEST_F(DbfTest, CachedRecordsAreTheFilesThroughEveryKindOfChange) {
    std::string file = path("t.dbf");
    std::vector<FieldSpec> specs = {spec("A", 'C', 6), spec("B", 'C', 2)};
    Table* t = tbl_create(file.c_str(), specs.data(), 2);
    ASSERT_NE(t, nullptr);
    const int length = tbl_reclen(t) - 1;
    std::mt19937 rng(15);
    // Three blocks of records and the start of a fourth.
    for (int i = 0; i < 22000; ++i) tbl_append(t, data_of(rng, length).data());
    ASSERT_TRUE(reads_match_file(t->file, file));
    tbl_flush(t);
    for (int round = 0; round < 12; ++round) {
        for (int i = 0; i < 300; ++i) {
            int32_t count = tbl_reccount(t);
            tbl_goto(t, int32_t(rng() % uint32_t(count)) + 1);
            switch (rng() % 5) {
            case 0: tbl_append(t, data_of(rng, length).data()); break;
            case 1: tbl_update(t, data_of(rng, length).data()); break;
            case 2: tbl_delete(t); break;
            case 3: tbl_recall(t); break;
            default: tbl_remove(t); break;
            }
        }
        if (round == 4) tbl_pack(t);
        if (round % 3 == 0) tbl_flush(t);
        ASSERT_TRUE(reads_match_file(t->file, file)) << "round " << round;
    }
    {
        // A write that comes up short: the file holds half of it, and so
        // does the record read back.
        IoFault io;
        io.fail_write = 1;
        tbl_goto(t, 2);
        tbl_update(t, data_of(rng, length).data());
    }
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_WRITE});
    reported_codes().clear();
    EXPECT_TRUE(reads_match_file(t->file, file));
    tbl_zap(t);
    for (int i = 0; i < 10; ++i) tbl_append(t, data_of(rng, length).data());
    EXPECT_TRUE(reads_match_file(t->file, file));
    tbl_close(t);
    EXPECT_TRUE(codes().empty());
}

namespace {

// A table file of `count` blank records of the longest length, 65,535
// bytes (one to a block of the cache).
TableFile* create_widest(const std::string& file, int32_t count) {
    std::vector<FieldSpec> specs;
    std::vector<std::string> names;
    for (int k = 0; k < 257; ++k) names.push_back("F" + std::to_string(k));
    for (int k = 0; k < 257; ++k) specs.push_back(spec(names[size_t(k)].c_str(), 'C', k < 256 ? 255 : 254));
    TableFile* f = dbf_create(file.c_str(), specs.data(), int(specs.size()));
    if (f == nullptr || dbf_record_len(f) != 65535) return nullptr;
    std::filesystem::resize_file(file, dbf_header_len(f) + size_t(count) * dbf_record_len(f));
    dbf_set_reccount(f, count);
    return f;
}

// Waits until the background has read record n, for five seconds at most
// (a file under 4 MiB has one thread, which reads its blocks in order: once
// it has the last record, it has read all it will).
bool read_in_by_now(TableFile* f, int32_t n) {
    for (int tries = 0; tries < 5000; ++tries) {
        int32_t run = 0;
        if (dbf_peek_held(f, n, &run) != nullptr) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace

TEST_F(DbfTest, AFileReadInInTheBackgroundIsTheFilesThroughChangesMadeMeanwhile) {
    std::string file = path("t.dbf");
    std::vector<FieldSpec> specs = {spec("A", 'C', 250), spec("B", 'C', 250)};  // 130 records to a block
    Table* t = tbl_create(file.c_str(), specs.data(), 2);
    ASSERT_NE(t, nullptr);
    const int length = tbl_reclen(t) - 1;
    std::mt19937 rng(21);
    constexpr int32_t COUNT = 4000;  // 2 MB, 31 blocks
    for (int i = 0; i < COUNT; ++i) tbl_append(t, data_of(rng, length).data());
    tbl_close(t);
    for (int round = 0; round < 8; ++round) {
        // Changes at once, while the blocks are being read in.
        t = tbl_open(file.c_str());
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 200; ++i) {
            int32_t count = tbl_reccount(t);
            tbl_goto(t, int32_t(rng() % uint32_t(count)) + 1);
            switch (rng() % 6) {
            case 0: tbl_append(t, data_of(rng, length).data()); break;
            case 1:
            case 2: tbl_update(t, data_of(rng, length).data()); break;
            case 3: tbl_delete(t); break;
            case 4: tbl_remove(t); break;
            default: tbl_flush(t); break;
            }
        }
        if (round == 3) tbl_pack(t);
        ASSERT_TRUE(reads_match_file(t->file, file)) << "round " << round;
        tbl_close(t);
    }
    // The reading in the background goes through engine_io too. Where its
    // read fails, the block is left to the engine's own read: nothing is
    // reported and every record is still the file's, whether every read in
    // the background fails or one of them.
    TableFile* f = dbf_open(file.c_str());
    ASSERT_NE(f, nullptr);
    const int32_t blocks = (dbf_reccount(f) + 129) / 130;
    dbf_close(f);
    for (bool every : {true, false}) {
        IoFault io;
        io.fail_read_at = 1;
        io.sticky = every;
        f = dbf_open(file.c_str());
        ASSERT_NE(f, nullptr);
        const int opening_reads = io.reads;
        dbf_read(f, 1);
        // Block 0 may be the engine's before a thread gets to it.
        for (int tries = 0; tries < 5000 && io.reads_at < blocks - 1; ++tries) usleep(1000);
        EXPECT_GE(io.reads_at, blocks - 1) << every;
        EXPECT_TRUE(reads_match_file(f, file)) << every;
        // Each block the engine read once: every one, or the one that failed
        // and perhaps block 0.
        const int engine_reads = io.reads - opening_reads;
        if (every) {
            EXPECT_EQ(engine_reads, blocks);
            EXPECT_EQ(dbf_cache_filled_blocks(f), 0);
        } else {
            EXPECT_TRUE(engine_reads == 1 || engine_reads == 2) << engine_reads;
            EXPECT_GE(dbf_cache_filled_blocks(f), blocks - 2);
        }
        dbf_close(f);
        EXPECT_TRUE(codes().empty()) << every;
    }
    // Without a thread for it, or without room for the cache, the engine
    // reads each record's block itself as it is wanted.
    for (bool no_thread : {true, false}) {
        IoFault io;
        if (no_thread)
            engine_io.thread_start = [](void (*)(void*), void*) -> EngineThread* { return nullptr; };
        else
            engine_io.map = [](size_t) -> void* { return nullptr; };
        f = dbf_open(file.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(reads_match_file(f, file)) << no_thread;
        EXPECT_EQ(io.reads_at, 0) << no_thread;
        EXPECT_EQ(dbf_cache_filled_blocks(f), 0);
        dbf_close(f);
        EXPECT_TRUE(codes().empty()) << no_thread;
    }
    // Left to itself the background reads every block (but the first, when
    // the read that made the cache took it first). A record written before
    // it is read, and a cut of the file, reach what was read in.
    f = dbf_open(file.c_str());
    ASSERT_NE(f, nullptr);
    const int32_t count = dbf_reccount(f);
    dbf_read(f, 1);
    ASSERT_TRUE(read_in_by_now(f, count));
    std::memset(f->record + 1, 'w', size_t(length));
    dbf_write(f, 700);
    dbf_read(f, 1);  // record 700 from the cache from now on, not the buffer
    dbf_set_reccount(f, 1000);
    f->dirty = true;
    dbf_flush(f);  // the file now ends after record 1000
    dbf_set_reccount(f, count);
    EXPECT_EQ(dbf_peek(f, 1001), nullptr);  // not in the file, so not held either
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_READ});
    reported_codes().clear();
    dbf_set_reccount(f, 1000);
    EXPECT_TRUE(reads_match_file(f, file));
    EXPECT_EQ(dbf_peek(f, 700)[1], 'w');
    EXPECT_GE(dbf_cache_filled_blocks(f), (count + 129) / 130 - 1);
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
    // A file held whole that grows past the cache while it is read in: the
    // blocks it grows by share the places of blocks being read.
    std::string wide = path("wide.dbf");
    f = create_widest(wide, 1000);
    ASSERT_NE(f, nullptr);
    f->dirty = true;
    dbf_close(f);
    f = dbf_open(wide.c_str());
    ASSERT_NE(f, nullptr);
    dbf_read(f, 1000);
    for (int32_t n = 1001; n <= 1100; ++n) {
        std::memset(f->record, 'a' + n % 26, 65535);
        dbf_set_reccount(f, n);
        dbf_write(f, n);
    }
    dbf_read(f, 1);
    EXPECT_TRUE(reads_match_file(f, wide));
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, RecordsComeFromTheFileABlockAtATimeAndFailedReadsAreReported) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two", " six"}));
    TableFile* f = dbf_open(path("t.dbf").c_str());
    ASSERT_NE(f, nullptr);
    {
        IoFault io;
        io.fail_read = 1;
        dbf_read(f, 3);  // half the block came: record 1 but not record 3
        EXPECT_EQ(f->record_no, 0);
        dbf_read(f, 1);
        EXPECT_EQ(raw_field(f, "A"), "one");
        EXPECT_EQ(io.reads, 1);
        for (int32_t n : {3, 2, 1, 3}) dbf_read(f, n);  // the block read again, once
        EXPECT_EQ(raw_field(f, "A"), "six");
        EXPECT_EQ(io.reads, 2);
    }
    EXPECT_EQ(codes(), std::vector<uint16_t>{DBE_READ});
    dbf_read(f, 1);
    dbf_set_reccount(f, 2);
    f->dirty = true;
    dbf_flush(f);  // the file now ends after record 2
    dbf_set_reccount(f, 3);
    dbf_read(f, 3);  // not in the file, so not held either
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_READ, DBE_READ}));
    dbf_close(f);
}

TEST_F(DbfTest, AFileLargerThanTheCacheSharesItsPlaces) {
    // Records of 65,535 bytes, one to a block: 1,100 of them do not all fit.
    std::string file = path("big.dbf");
    constexpr int32_t COUNT = 1100;
    TableFile* f = create_widest(file, COUNT);
    ASSERT_NE(f, nullptr);
    const std::vector<int32_t> marked = {1, 1025, 2, 1026, 1100, 76};
    for (int32_t n : marked) {
        std::memset(f->record, 'a' + n % 26, dbf_record_len(f));
        dbf_write(f, n);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t n : {1025, 1, 1026, 2, 3, 1027, 76, 1100, 1}) {
            const uint8_t* peeked = dbf_peek(f, n);
            ASSERT_NE(peeked, nullptr);
            bool is_marked = std::find(marked.begin(), marked.end(), n) != marked.end();
            uint8_t want = is_marked ? uint8_t('a' + n % 26) : 0;
            EXPECT_EQ(peeked[0], want) << n;
            EXPECT_EQ(peeked[65534], want) << n;
        }
    }
    const size_t header = dbf_header_len(f);
    dbf_close(f);
    EXPECT_TRUE(codes().empty());
    std::ifstream written(file, std::ios::binary);
    for (int32_t n : marked) {  // the last byte of each record written
        written.seekg(std::streamoff(header + size_t(n) * 65535 - 1));
        EXPECT_EQ(written.get(), 'a' + n % 26) << n;
    }
    // A count with a peek filter goes through every block, each taking its place in turn.
    Table* t = tbl_open(file.c_str());
    ASSERT_NE(t, nullptr);
    tbl_set_peek_filter(t, [](Table* table) -> int { return tbl_peek(table)[0] != 0; });
    EXPECT_EQ(tbl_count(t), int32_t(marked.size()));
    tbl_close(t);
    EXPECT_TRUE(codes().empty());
}

TEST_F(DbfTest, PeekShowsWhatReadCopies) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", "*two"}));
    Table* t = tbl_open(path("t.dbf").c_str());
    ASSERT_NE(t, nullptr);
    tbl_goto(t, 2);
    const uint8_t* peeked = tbl_peek(t);
    ASSERT_NE(peeked, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peeked), 3), "two");
    EXPECT_EQ(dbf_peek(t->file, 2)[0], '*');
    tbl_put_field(t, "A", "new");  // the buffer, not yet written, as tbl_read gives it
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tbl_peek(t)), 3), "new");
    uint8_t copied[3];
    tbl_read(t, copied, sizeof copied);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied), 3), "new");
    EXPECT_TRUE(codes().empty());
    tbl_goto(t, 1);
    tbl_skip(t, 5);
    EXPECT_EQ(tbl_peek(t), nullptr);
    EXPECT_EQ(dbf_peek(t->file, 3), nullptr);
    EXPECT_EQ(codes(), (std::vector<uint16_t>{DBE_NOREC, DBE_RECNO}));
}

TEST_F(DbfTest, APeekFilterIsNotGivenTheRecordInTheBuffer) {
    write_bytes(path("t.dbf"), table_image({{"A", 'C', 3}}, {" one", " two", " six"}));
    Table* t = tbl_open(path("t.dbf").c_str());
    ASSERT_NE(t, nullptr);
    static std::vector<std::string> seen;
    seen.clear();
    auto ends_in_z = [](Table* table) -> int {
        const uint8_t* data = tbl_peek(table);
        seen.emplace_back(reinterpret_cast<const char*>(data), 3);
        return data[2] == 'z';
    };
    tbl_set_peek_filter(t, ends_in_z);
    EXPECT_TRUE(tbl_eof(t));
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "six"}));
    EXPECT_EQ(t->file->record_no, 0);  // no record was copied into the buffer
    tbl_set_filter(t, ends_in_z);      // an ordinary filter gets each one in the buffer
    EXPECT_EQ(t->file->record_no, 3);
    EXPECT_TRUE(codes().empty());
}

namespace {

// What a peek filter was given, and which records it accepts: those whose
// first data byte is odd.
std::vector<std::pair<int32_t, Bytes>>& peek_log() {
    static std::vector<std::pair<int32_t, Bytes>> seen;
    return seen;
}

int logging_odd(Table* table) {
    const uint8_t* data = tbl_peek(table);
    if (data == nullptr) return 0;
    peek_log().emplace_back(tbl_recno(table), Bytes(data, data + tbl_reclen(table) - 1));
    return data[0] % 2;
}

// The same as a counter, over a run of records held one after another.
int32_t logging_odd_count(const uint8_t* first, int32_t count, size_t stride) {
    int32_t accepted = 0;
    for (const uint8_t* stored = first; stored < first + size_t(count) * stride; stored += stride) {
        peek_log().emplace_back(0, Bytes(stored + 1, stored + stride));
        accepted += stored[1] % 2;
    }
    return accepted;
}

}  // namespace

TEST_F(DbfTest, ACountGivesAPeekFilterEachShownRecordAsPeekShowsIt) {
    struct Case {
        const char* name;
        void (*before)(Table* t);  // on a table of 900 records of 201 bytes, three blocks, none held
    };
    const Case cases[] = {
        {"nothing held", [](Table*) {}},
        {"some blocks and parts held",
         [](Table* t) {
             for (int32_t n : {700, 2, 330, 331}) dbf_peek(t->file, n);
         }},
        {"deleted records hidden",
         [](Table* t) {
             for (int32_t n : {1, 2, 326, 327, 500, 900}) {
                 tbl_goto(t, n);
                 tbl_delete(t);
             }
             tbl_set_deleted(t, 1);
         }},
        {"a changed record not yet written",
         [](Table* t) {
             tbl_goto(t, 400);
             tbl_put_field(t, "A", "changed");  // the buffer, as tbl_peek gives it
         }},
        {"the last record removed, not yet flushed",
         [](Table* t) {
             tbl_goto(t, 900);
             tbl_remove(t);
         }},
    };
    std::mt19937 rng(4);
    std::vector<FieldSpec> specs = {spec("A", 'C', 200)};
    for (const Case& c : cases)
        for (bool counted : {false, true}) {
            std::string file = path("count.dbf");
            Table* t = tbl_create(file.c_str(), specs.data(), 1);
            ASSERT_NE(t, nullptr);
            for (int i = 0; i < 900; ++i) tbl_append(t, data_of(rng, 200).data());
            tbl_close(t);
            t = tbl_open(file.c_str());
            ASSERT_NE(t, nullptr);
            c.before(t);
            if (counted)
                tbl_set_counted_filter(t, logging_odd, logging_odd_count);
            else
                tbl_set_peek_filter(t, logging_odd);
            std::vector<std::pair<int32_t, Bytes>> want;
            int32_t odd_count = 0;
            for (int32_t n = 1; n <= tbl_reccount(t); ++n) {
                const uint8_t* stored = dbf_peek(t->file, n);
                ASSERT_NE(stored, nullptr);
                if (t->hide_deleted && stored[0] == '*') continue;
                want.emplace_back(counted ? 0 : n, Bytes(stored + 1, stored + tbl_reclen(t)));
                odd_count += stored[1] % 2;
            }
            peek_log().clear();
            EXPECT_EQ(tbl_count(t), odd_count) << c.name;
            if (counted)  // a counter is not told the record numbers
                for (auto& [n, bytes] : peek_log()) n = 0;
            EXPECT_TRUE(peek_log() == want) << c.name << (counted ? ", counted" : "");
            EXPECT_EQ(t->candidate, nullptr);
            tbl_close(t);
            EXPECT_TRUE(codes().empty()) << c.name;
        }
}
