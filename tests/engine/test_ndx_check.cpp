// The index checker finds each kind of broken invariant, and the ndxcheck
// tool reports it by exit status. Also: inserting after many equal keys reads
// only the pages of one descent.
#include "test_ndx_support.h"

#include "engine/engine.h"

#include <cstdio>

using namespace ndx_test;

namespace {

struct CheckFixture : ::testing::Test {
    ScratchDir dir;
    ErrorLog errors;
    std::string dbf = dir.file("T.DBF"), ndx = dir.file("T.NDX");
    std::vector<uint8_t> sound;

    void SetUp() override {
        std::vector<std::string> names;
        for (int i = 0; i < 30; ++i) names.push_back("K" + std::to_string(100 + i));
        TableFile* file = make_names(dbf, names);
        ndx_close(build_index(file, ndx, "NAME"));
        dbf_close(file);
        sound = read_bytes(ndx);  // leaves 1-3 (12, 12, 6 keys), root 4
    }

    int run_tool(const std::string& args) {
        std::string command = std::string(ORNEKA_BINARY_DIR) + "/ndxcheck " + args + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST_F(CheckFixture, EachBrokenInvariantIsNamed) {
    struct Case {
        const char* what;
        uint32_t page;
        int offset;
        std::vector<uint8_t> bytes;
        const char* expect;
    };
    const int g = 40;
    const Case cases[] = {
        {"keys swapped", 1, 4 + 8, {'K', '9'}, "key out of order"},
        {"separator lowered", 4, 4 + 8 + 2, {'0'}, "separator is not the greatest key"},
        {"count above maximum", 2, 0, {13, 0}, "more than the maximum"},
        {"record doubled", 1, 4 + g + 4, {1, 0, 0, 0}, "record 1: in the index 2 times"},
        {"record beyond table", 3, 4 + 4, {99, 0, 0, 0}, "beyond the table"},
        {"child shared", 4, 4 + g, {1, 0, 0, 0}, "reached twice"},
        {"leaf key changed", 3, 4 + 8 + 3, {'0'}, "differs from its fields"},
    };
    for (const Case& c : cases) {
        auto bytes = sound;
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + long(c.page * NDX_PAGE_SIZE) + c.offset);
        write_bytes(ndx, bytes);
        IndexCheck r = tbl_check_index_file(ndx.c_str(), dbf.c_str());
        EXPECT_EQ(r.status, INDEX_CHECK_BROKEN) << c.what;
        bool named = false;
        for (const auto& line : r.problems) named = named || line.find(c.expect) != std::string::npos;
        EXPECT_TRUE(named) << c.what << ": " << (r.problems.empty() ? "no problem" : r.problems.front());
    }
}

// The check before an index is attached to an open table as it is: a sound
// tree on the one field named, at its length, duplicates allowed, one entry
// for each record. Anything else is to be rebuilt; nothing is reported.
TEST_F(CheckFixture, AnIndexIsTakenAsItIsOnlyWhenItFitsTheTable) {
    const int g = 40;
    struct Case {
        const char* what;
        std::vector<uint8_t> index;  // the index file's bytes, empty: none
        const char* field;
        int trusted;
    };
    auto changed = [&](uint32_t page, int offset, std::vector<uint8_t> patch) {
        auto bytes = sound;
        std::copy(patch.begin(), patch.end(), bytes.begin() + long(page * NDX_PAGE_SIZE) + offset);
        return bytes;
    };
    TableFile* file = dbf_open(dbf.c_str());
    ndx_close(build_index(file, dir.file("U.NDX"), "NAME", 1));
    dbf_close(file);
    const Case cases[] = {
        {"sound", sound, "NAME", 1},
        {"no such field", sound, "ADDRESS", 0},
        {"unique", read_bytes(dir.file("U.NDX")), "NAME", 0},
        {"keys out of order", changed(1, 4 + 8, {'K', '9'}), "NAME", 0},
        {"one record twice, another missing", changed(1, 4 + g + 4, {1, 0, 0, 0}), "NAME", 0},
        {"entry beyond the table", changed(3, 4 + 4, {99, 0, 0, 0}), "NAME", 0},
        {"cut short", std::vector<uint8_t>(sound.begin(), sound.begin() + 2 * NDX_PAGE_SIZE), "NAME", 0},
        {"missing", {}, "NAME", 0},
    };
    Table* table = tbl_open(dbf.c_str());
    ASSERT_NE(table, nullptr);
    for (const Case& c : cases) {
        std::remove(ndx.c_str());
        if (!c.index.empty()) write_bytes(ndx, c.index);
        EXPECT_EQ(tbl_check_index(table, ndx.c_str(), c.field), c.trusted) << c.what;
    }
    // All of them checked at once, side by side: the same answers.
    std::vector<std::string> files;
    std::vector<const char*> paths, fields;
    for (const Case& c : cases) {
        files.push_back(dir.file("CASE" + std::to_string(files.size()) + ".NDX"));
        if (!c.index.empty()) write_bytes(files.back(), c.index);
        fields.push_back(c.field);
    }
    for (const std::string& f : files) paths.push_back(f.c_str());
    std::vector<int> trusted(files.size(), -1);
    tbl_check_indexes(table, paths.data(), fields.data(), int(files.size()), trusted.data());
    for (size_t k = 0; k < files.size(); ++k) EXPECT_EQ(trusted[k], cases[k].trusted) << "side by side: " << cases[k].what;
    // A sound index of a table that has grown since is not taken either.
    write_bytes(ndx, sound);
    std::vector<uint8_t> more(size_t(tbl_reclen(table) - 1), ' ');
    tbl_append(table, more.data());
    EXPECT_EQ(tbl_check_index(table, ndx.c_str(), "NAME"), 0);
    tbl_close(table);
    EXPECT_TRUE(errors.codes().empty());
}

TEST_F(CheckFixture, ToolExitStatus) {
    EXPECT_EQ(run_tool(ndx), 0);
    EXPECT_EQ(run_tool(ndx + " " + dbf), 0);
    auto bytes = sound;
    bytes[NDX_PAGE_SIZE + 12] = 'Z';  // first key of leaf 1 now sorts last
    write_bytes(ndx, bytes);
    EXPECT_EQ(run_tool(ndx), 1);
    EXPECT_EQ(run_tool(dir.file("MISSING.NDX")), 2);
    EXPECT_EQ(run_tool(""), 2);
}

// Counts page reads of the index file while one key is inserted after many
// equal ones: one descent, whatever the number of equals.
TEST_F(CheckFixture, InsertAfterManyEqualKeysReadsOneDescent) {
    std::vector<std::string> names(5000, "SAME");
    names.push_back("TAIL");
    TableFile* file = make_names(dbf, names);
    IndexFile* index = build_index(file, ndx, "NAME");
    static long reads;
    static EngineIo real;
    real = engine_io;
    reads = 0;
    engine_io.read = [](int fd, void* buf, size_t n) -> long {
        ++reads;
        return real.read(fd, buf, n);
    };
    std::string key = pad("SAME", 31);
    for (int32_t r = 5001; r <= 5003; ++r) ndx_insert(index, key.data(), r + 1);
    engine_io = real;
    EXPECT_LE(reads, 3 * 2 * 4);  // at most two descents of four levels per insert
    EXPECT_EQ(ndx_count_equal(index, key.data(), 31), 5003);
    ndx_last(index);
    EXPECT_EQ(ndx_prev(index), 5004);  // the newest equal key comes last
    ndx_close(index);
    dbf_close(file);
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_SOUND);
    EXPECT_TRUE(errors.codes().empty());
}
