// Index build by external sort: runs and merge passes through the two work
// files, the shrinking buffer, unique indexes, bad key expressions, work
// files removed on every path, builds side by side, and the table sort.
#include "test_ndx_support.h"

#include "engine/engine.h"

#include <algorithm>
#include <map>
#include <random>

using namespace ndx_test;

namespace {

// Wraps the host access to see what happens to the work files and to fail
// chosen operations.
struct IoSpy {
    // The access table as it was before the spy. The replacements are lambdas without captures, so
    // all state they use has to be static. That allows one spy at a time: a second one made inside
    // the first would save the first's wrappers as real, and a call would then end up calling
    // itself.
    static inline EngineIo real{};
    // Traffic on a descriptor opened before the spy is counted under the empty name, because
    // names[fd] adds an empty entry for an unknown fd.
    static inline std::map<int, std::string> names;     // open fd -> path
    static inline std::map<std::string, long> written;  // path -> bytes written
    static inline std::map<std::string, long> read;     // path -> bytes read
    static inline std::vector<std::string> opened, removed;
    // Matched by exact size on each request, so the list 49152, 24576 drives a caller that halves
    // its request down to 12288.
    static inline std::vector<size_t> refused_sizes;  // allocations to fail
    static inline std::string refuse_open_suffix;     // opens to fail
    static inline std::string short_write_suffix;     // file whose 2nd write fails
    static inline int writes_to_short = 0;

    // The statics outlive a spy, so a new one starts from empty counts and no planned failures. A
    // test sets its failures after making the spy; set before, they would be cleared here.
    IoSpy() {
        real = engine_io;
        names.clear();
        written.clear();
        read.clear();
        opened.clear();
        removed.clear();
        refused_sizes.clear();
        refuse_open_suffix.clear();
        short_write_suffix.clear();
        writes_to_short = 0;
        engine_io.open = [](const char* path, int create) {
            std::string p(path);
            if (!refuse_open_suffix.empty() && p.ends_with(refuse_open_suffix)) return -1;
            int fd = real.open(path, create);
            if (fd >= 0) {
                names[fd] = base(p);
                opened.push_back(base(p));
            }
            return fd;
        };
        engine_io.close = [](int fd) {
            names.erase(fd);
            return real.close(fd);
        };
        engine_io.write = [](int fd, const void* buf, size_t n) -> long {
            const std::string& p = names[fd];
            // The counter moves only when the name matches, thanks to the order of the &&
            // operands. The failing write stores nothing at all and reports half the length, and
            // its bytes are not added to written.
            if (!short_write_suffix.empty() && p.ends_with(short_write_suffix) && ++writes_to_short == 2)
                return long(n / 2);
            written[p] += long(n);
            return real.write(fd, buf, n);
        };
        engine_io.read = [](int fd, void* buf, size_t n) -> long {
            long got = real.read(fd, buf, n);
            if (got > 0) read[names[fd]] += got;
            return got;
        };
        engine_io.remove = [](const char* path) {
            removed.push_back(base(path));
            return real.remove(path);
        };
        engine_io.alloc = [](size_t n) -> void* {
            if (std::find(refused_sizes.begin(), refused_sizes.end(), n) != refused_sizes.end())
                return nullptr;
            return real.alloc(n);
        };
    }
    ~IoSpy() { engine_io = real; }
    static std::string base(const std::string& p) { return p.substr(p.rfind('/') + 1); }
};

// The index name fixes the names of its work files, VOSK_NAM.$$1 and VOSK_NAM.$$2. Making errors
// clears the codes of earlier tests; dir is declared first and so destroyed last, after the error
// handler is taken away.
struct SortFixture : ::testing::Test {
    ScratchDir dir;
    ErrorLog errors;
    std::string dbf = dir.file("T.DBF"), ndx = dir.file("VOSK_NAM.NDX");

    // n records of pseudo-random names, many of them repeated.
    TableFile* random_names(int n, unsigned seed = 7) {
        std::mt19937 rng(seed);
        std::vector<std::string> names;
        // For n = 3000 the numbers run from 0 to 1000, about three records to a name, so the order
        // among equal keys is tested too. The fixed seed repeats the same data.
        for (int i = 0; i < n; ++i) names.push_back("N" + std::to_string(rng() % (n / 3 + 1)));
        return make_names(dbf, names);
    }
};

}  // namespace

TEST_F(SortFixture, ThreeThousandRecordsGiveThreeRunsAndTwoMergePasses) {
    TableFile* file = random_names(3000);
    IndexFile* index;
    {
        IoSpy spy;
        index = build_index(file, ndx, "NAME");
        // An item takes 35 bytes, the 31 of NAME and 4 for the record number; a buffer of 49,152
        // bytes holds 1404 of them, and 1404 + 1404 + 192 = 3000.
        const long all = 3000L * 35;
        // Runs of 1404, 1404, 192 items into $$1; pass 1 merges runs 0 and 1
        // and copies run 2 into $$2; pass 2 merges both back into $$1.
        EXPECT_EQ(IoSpy::written["VOSK_NAM.$$1"], 2 * all);
        EXPECT_EQ(IoSpy::written["VOSK_NAM.$$2"], all);
        EXPECT_EQ(IoSpy::read["VOSK_NAM.$$2"], all);
        EXPECT_EQ(IoSpy::read["VOSK_NAM.$$1"], 2 * all);  // pass 1 and the load
        // The sorted result is in $$1, which the load still has to read, so $$2 is listed first.
        // The exact list also shows that neither file is removed twice.
        EXPECT_EQ(IoSpy::removed, (std::vector<std::string>{"VOSK_NAM.$$2", "VOSK_NAM.$$1"}));
    }
    ndx_close(index);
    EXPECT_TRUE(errors.codes().empty());
    EXPECT_EQ(dir.names().size(), 2u);
    IndexCheck check = tbl_check_index_file(ndx.c_str(), dbf.c_str());
    EXPECT_EQ(check.status, INDEX_CHECK_SOUND) << (check.problems.empty() ? "" : check.problems.front());
    EXPECT_EQ(check.entries, 3000u);

    // Bulk-loaded shape: every page full except along the right edge, and
    // equal keys in ascending record number.
    auto bytes = read_bytes(ndx);
    uint32_t pages = u32(&bytes[4]);
    // 3000 entries at 12 to a leaf fill 250 leaves; 250 / 13 rounds up to 20 pages, 20 / 13 to 2,
    // and one root joins them. With the header page that is 274, and the root is the last page,
    // 273.
    EXPECT_EQ(pages, 1u + 250 + 20 + 2 + 1);  // 250 full leaves, 13 children per interior page
    EXPECT_EQ(u32(&bytes[0]), pages - 1);
    index = ndx_open(ndx.c_str());
    std::vector<std::pair<std::string, int32_t>> expected;
    for (int32_t r = 1; r <= 3000; ++r) {
        dbf_read(file, r);
        // Pairs compare by name and then by number, which is the order the index must have among
        // equal keys. The data starts at record + 1, behind the byte that make_table sets to
        // blank.
        expected.emplace_back(std::string(reinterpret_cast<char*>(file->record + 1), 31), r);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<int32_t> want;
    for (const auto& e : expected) want.push_back(e.second);
    EXPECT_EQ(walk_forward(index), want);
    ndx_close(index);
    dbf_close(file);
}

TEST_F(SortFixture, ShrunkenBufferGivesTheSameIndex) {
    TableFile* file = random_names(3000);
    ndx_close(build_index(file, ndx, "NAME"));
    auto full = read_bytes(ndx);
    {
        IoSpy spy;
        IoSpy::refused_sizes = {49152, 24576, 12288};
        ndx_close(build_index(file, ndx, "NAME"));
        // 6,144 bytes hold 175 items: 18 runs, five merge passes.
        EXPECT_GT(IoSpy::written["VOSK_NAM.$$2"], 2 * 3000L * 35);
    }
    EXPECT_EQ(read_bytes(ndx), full);
    EXPECT_TRUE(errors.codes().empty());
    {
        IoSpy spy;
        // 3,072 is the last size tried: with it refused as well the build gives up and reports
        // DBE_NOMEM once.
        IoSpy::refused_sizes = {49152, 24576, 12288, 6144, 3072};
        IndexFile* index = build_index(file, ndx, "NAME");
        EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_NOMEM}));
        ndx_close(index);
    }
    EXPECT_EQ(dir.names().size(), 2u);
    dbf_close(file);
}

TEST_F(SortFixture, UniqueIndexKeepsLowestRecordOfEachKey) {
    TableFile* file = make_names(dbf, {"B", "A", "B", "C", "A", "A"});
    IndexFile* index = build_index(file, ndx, "NAME", 1);
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{2, 1, 4}));
    ndx_close(index);
    dbf_close(file);
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_SOUND);

    // A first key of all zero bytes (the number 0) is kept.
    file = make_table(dir.file("N.DBF"), {spec("V", 'N', 4)}, {"   0", "   0", "   1", "   0"});
    index = build_index(file, dir.file("N.NDX"), "V", 1);
    // Records 1, 2 and 4 hold 0 and record 3 holds 1. A duplicate test that began with a zeroed
    // previous key would take record 1 for a repeat and lose it.
    EXPECT_EQ(walk_forward(index), (std::vector<int32_t>{1, 3}));
    ndx_close(index);
    dbf_close(file);
    EXPECT_TRUE(errors.codes().empty());
}

TEST_F(SortFixture, BadKeyExpressionsWriteNothing) {
    TableFile* file = make_table(
        dbf,
        {spec("NAME", 'C', 10), spec("OK", 'L', 1), spec("N", 'N', 5), spec("I", 'I', 5), spec("D", 'D', 8)},
        {"abcdefghijT    1    219940101"});
    // A logical field alone, text with a number, two numbers, an unknown field, a plus with
    // nothing around it, and text with a logical field.
    for (const char* expression : {"OK", "NAME+N", "N+I", "NAME+NOPE", " + ", "NAME+OK"}) {
        IoSpy spy;
        reported().clear();
        IndexFile* index = build_index(file, ndx, expression);
        EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_KEYEXPR})) << expression;
        EXPECT_EQ(IoSpy::opened, (std::vector<std::string>{"VOSK_NAM.NDX"})) << expression;
        ndx_close(index);
        EXPECT_EQ(read_bytes(ndx).size(), 0u) << expression;
        std::filesystem::remove(ndx);
    }
    // A date counts 8 bytes; a key longer than a page supports is refused.
    reported().clear();
    IndexFile* index = build_index(file, ndx, "NAME+D");
    EXPECT_EQ(ndx_key_length(index), 18);
    ndx_close(index);
    std::vector<FieldSpec> wide = {spec("A", 'C', 60), spec("B", 'C', 60)};
    // No records are needed: the 120 bytes of A+B are refused from the field lengths alone. The
    // codes were cleared before NAME+D, so the single code expected also shows that NAME+D was
    // accepted.
    TableFile* wide_file = make_table(dir.file("W.DBF"), wide, {});
    ndx_close(build_index(wide_file, dir.file("W.NDX"), "A+B"));
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_KEYEXPR}));
    dbf_close(wide_file);
    dbf_close(file);
}

TEST_F(SortFixture, WorkFilesRemovedOnFailures) {
    TableFile* file = random_names(3000);
    struct Case {
        const char* refuse_open;
        const char* short_write;
        uint16_t code;
    };
    // The first two cases keep a work file from being created; the other three cut short the
    // second write to a file, when the first has already gone through.
    for (Case c : {Case{"$$1", "", DBE_TEMPFILE}, Case{"$$2", "", DBE_TEMPFILE}, Case{"", "$$1", DBE_WRITE},
                   Case{"", "$$2", DBE_WRITE}, Case{"", "VOSK_NAM.NDX", DBE_WRITE}}) {
        {
            IoSpy spy;
            IoSpy::refuse_open_suffix = c.refuse_open;
            IoSpy::short_write_suffix = c.short_write;
            reported().clear();
            ndx_close(build_index(file, ndx, "NAME"));
            EXPECT_FALSE(errors.codes().empty());
            // front() of an empty vector is undefined, so the check above reports that case alone.
            // Only the first code is compared, which leaves room for further reports after the
            // first failure.
            if (!errors.codes().empty()) {
                EXPECT_EQ(errors.codes().front(), c.code) << c.refuse_open << c.short_write;
            }
        }
        auto left = dir.names();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"T.DBF", "VOSK_NAM.NDX"}))
            << c.refuse_open << c.short_write;
    }
    dbf_close(file);
}

TEST_F(SortFixture, TableSortByOneField) {
    std::vector<std::string> records;
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i)
        records.push_back(pad("R" + std::to_string(rng() % 1000), 6) + pad(std::to_string(i), 100));
    TableFile* file = make_table(dbf, {spec("KEY", 'C', 6), spec("REST", 'C', 100)}, records);
    dbf_flush(file);
    std::string target = dir.file("S.DBF");
    {
        IoSpy spy;
        // A run item is the whole record of 107 bytes (1 + 6 + 100): 12,288 / 107 gives 114, and
        // 400 / 114 rounds up to 4 runs.
        IoSpy::refused_sizes = {49152, 24576};  // 12,288 bytes: 114 records a run, 4 runs
        dbf_sort(file, target.c_str(), "key");
    }
    EXPECT_TRUE(errors.codes().empty());
    auto source = read_bytes(dbf), sorted = read_bytes(target);
    ASSERT_EQ(sorted.size(), source.size());
    EXPECT_EQ(sorted.back(), 0x1A);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 12, sorted.begin()));
    TableFile* out = dbf_open(target.c_str());
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(dbf_reccount(out), 400);
    std::vector<std::string> got;
    for (int32_t r = 1; r <= 400; ++r) {
        dbf_read(out, r);
        got.emplace_back(reinterpret_cast<char*>(out->record + 1), 106);
    }
    dbf_close(out);
    auto want = records;
    // Ordered by the key alone. std::sort is not stable and the test asks for no order among equal
    // keys, so the lists are compared by key first and then, both fully sorted, record by record.
    std::sort(want.begin(), want.end(),
              [](const std::string& a, const std::string& b) { return a.compare(0, 6, b, 0, 6) < 0; });
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].substr(0, 6), want[i].substr(0, 6)) << i;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);  // the same records
    auto left = dir.names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"S.DBF", "T.DBF"}));

    dbf_sort(file, target.c_str(), "MISSING");
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_NOFIELD}));
    dbf_close(file);
}

namespace {

// Records of a name, a telephone number, a number and a date, in no order.
TableFile* mixed_records(const std::string& path, int n) {
    std::mt19937 rng(5);
    std::vector<std::string> records;
    for (int i = 0; i < n; ++i) {
        char amount[8], date[12];
        // The values run from -99.99 to 899.99, so they fit the six columns of AMT, and negative
        // keys are sorted too.
        std::snprintf(amount, sizeof amount, "%6.2f", double(rng() % 99999) / 100 - 99.99);
        std::snprintf(date, sizeof date, "199%01u%02u%02u", unsigned(rng() % 10), unsigned(rng() % 12 + 1),
                      unsigned(rng() % 28 + 1));
        records.push_back(pad("N" + std::to_string(rng() % 500), 20) + pad(std::to_string(rng() % 90), 8) +
                          amount + date);
    }
    return make_table(path, {spec("NAME", 'C', 20), spec("TEL", 'C', 8), spec("AMT", 'N', 6, 2), spec("D", 'D', 8)},
                      records);
}

}  // namespace

// The builds of ndx_build_all run side by side for a table this size; their
// files are those of builds one after another, and so are their reports,
// in slot order, with the work files gone on every path.
TEST_F(SortFixture, BuildsSideBySideGiveTheFilesAndReportsOfBuildsOneAfterAnother) {
    TableFile* file = mixed_records(dbf, 3000);
    ASSERT_NE(file, nullptr);
    const std::vector<std::string> expressions = {"NAME", "TEL+D", "AMT", "NAME+TEL"};
    // The reference files. They are built under the names used again below, read into memory and
    // removed, so that the later builds start from nothing.
    std::vector<std::vector<uint8_t>> one_by_one;
    for (size_t k = 0; k < expressions.size(); ++k) {
        std::string path = dir.file("I" + std::to_string(k) + ".NDX");
        ndx_close(build_index(file, path, expressions[k].c_str()));
        one_by_one.push_back(read_bytes(path));
        std::filesystem::remove(path);
    }
    ASSERT_TRUE(errors.codes().empty());
    struct Case {
        const char* what;
        int blocked;      // index whose first work file cannot be created, or -1
        int bad_key;      // index given a key on no field, or -1
        std::vector<uint16_t> codes;
    };
    // The bad key sits in slot 1 and the blocked file in slot 3, so the codes must come as
    // DBE_KEYEXPR, DBE_TEMPFILE even if build 3 fails sooner.
    for (const Case& c : {Case{"all built", -1, -1, {}}, Case{"two fail", 3, 1, {DBE_KEYEXPR, DBE_TEMPFILE}}}) {
        reported().clear();
        // A folder of that name makes the host refuse the file. IoSpy would not do here: its maps
        // have no lock, and the builds run at the same time.
        if (c.blocked >= 0) std::filesystem::create_directory(dir.file("I" + std::to_string(c.blocked) + ".$$1"));
        std::vector<IndexFile*> indexes;
        for (size_t k = 0; k < expressions.size(); ++k) {
            const char* expression = int(k) == c.bad_key ? "NOPE" : expressions[k].c_str();
            indexes.push_back(ndx_create(dir.file("I" + std::to_string(k) + ".NDX").c_str(), expression, 0));
            ASSERT_NE(indexes.back(), nullptr);
        }
        ndx_build_all(file, indexes.data(), int(indexes.size()));
        EXPECT_EQ(errors.codes(), c.codes) << c.what;
        for (size_t k = 0; k < expressions.size(); ++k) {
            ndx_close(indexes[k]);
            std::string path = dir.file("I" + std::to_string(k) + ".NDX");
            if (int(k) != c.blocked && int(k) != c.bad_key) {
                EXPECT_EQ(read_bytes(path), one_by_one[k]) << c.what << ", index " << k;
            }
            std::filesystem::remove(path);
        }
        if (c.blocked >= 0) std::filesystem::remove(dir.file("I" + std::to_string(c.blocked) + ".$$1"));
        EXPECT_EQ(dir.names(), std::vector<std::string>{"T.DBF"}) << c.what;
    }
    dbf_close(file);
}
