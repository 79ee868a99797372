// The index's page images: changed pages are held until the flush, which
// leaves the file as writing every change at once would have; whatever the
// engine fetches after a flush is what the file holds, after splits,
// deletions and rebuilds; a write that fails at the flush is reported and
// done again by the next flush.
#include "test_ndx_support.h"

#include "engine/ndx_cache.h"
#include "engine/engine.h"
#include "engine/ordinal.h"
#include "tests/engine/io_fault.h"

#include <algorithm>
#include <cstring>
#include <random>

using namespace ndx_test;

namespace {

// A large (sparse) file's bytes in one read.
std::string whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::filesystem::file_size(path), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return bytes;
}

std::string name_key(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%05d", i);
    return pad(buf, 31);
}

struct CacheFixture : ::testing::Test {
    ScratchDir dir;
    ErrorLog errors;
    std::string dbf = dir.file("T.DBF"), ndx = dir.file("T.NDX");

    // Page `page` as ndx_fetch gives it when no level buffer holds it.
    std::vector<uint8_t> fetched(IndexFile* index, uint32_t page) {
        index->current = nullptr;
        if (index->levels) index->levels->page_no = 0;
        IndexPage* b = ndx_fetch(index, page);
        index->current = nullptr;
        if (!b) return {};
        return {b->bytes, b->bytes + NDX_PAGE_SIZE};
    }
    ::testing::AssertionResult every_page_as_on_disk(IndexFile* index) {
        auto bytes = read_bytes(ndx);
        for (uint32_t p = 1; p < ndx_next_free(index); ++p) {
            std::vector<uint8_t> want(bytes.begin() + p * NDX_PAGE_SIZE,
                                      bytes.begin() + (p + 1) * NDX_PAGE_SIZE);
            if (fetched(index, p) != want) return ::testing::AssertionFailure() << "page " << p << " differs";
        }
        return ::testing::AssertionSuccess();
    }
};

}  // namespace

TEST_F(CacheFixture, FetchedPagesAreTheFilesThroughChangesAndRebuilds) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back(name_key(i * 7 % 300));
    TableFile* file = make_names(dbf, names);
    IndexFile* index = build_index(file, ndx, "NAME");
    ndx_flush(index);
    EXPECT_TRUE(every_page_as_on_disk(index));
    auto at_last_flush = read_bytes(ndx);
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string key = name_key(int(rng() % 400));
        if (rng() % 3 == 0 && ndx_find(index, key.data(), 31) != 0)
            ndx_delete(index);
        else
            ndx_insert(index, key.data(), 301 + i);
        if (i % 500 == 0) {
            ASSERT_EQ(read_bytes(ndx), at_last_flush) << "the file changed before the flush, change " << i;
            ndx_flush(index);
            ASSERT_TRUE(every_page_as_on_disk(index)) << "after change " << i;
            at_last_flush = read_bytes(ndx);
        }
    }
    ndx_flush(index);  // the file is closed and reopened
    EXPECT_TRUE(every_page_as_on_disk(index));
    ndx_build(file, index);  // the same handle over a rebuilt file
    EXPECT_TRUE(every_page_as_on_disk(index));
    EXPECT_EQ(walk_forward(index).size(), 300u);
    EXPECT_TRUE(errors.codes().empty());
    ndx_close(index);
    dbf_close(file);
}

namespace {

// The same changes on two copies of one index: `through` is flushed after
// every change, as if each changed page were written at once; `held` only
// every `every` changes and at the close. Both are opened afresh, so pages
// come from the file while others are held, and ordinal moves read blocks
// of pages from the file around held ones.
struct TwinIndexes {
    ScratchDir& dir;
    TableFile* file;
    IndexFile* through;
    IndexFile* held;

    TwinIndexes(ScratchDir& d, TableFile* f) : dir(d), file(f) {
        through = reopened(dir.file("A.NDX"));
        held = reopened(dir.file("B.NDX"));
    }
    IndexFile* reopened(const std::string& path) {
        ndx_close(build_index(file, path, "NAME"));
        return ndx_open(path.c_str());
    }
    void change(std::mt19937& rng, int32_t record) {
        std::string key = name_key(int(rng() % 600));
        bool remove = rng() % 4 == 0;
        for (IndexFile* index : {through, held}) {
            if (remove && ndx_find(index, key.data(), 31) != 0)
                ndx_delete(index);
            else if (!remove)
                ndx_insert(index, key.data(), record);
        }
        ndx_flush(through);
        if (rng() % 8 == 0) {
            int32_t k = int32_t(rng() % 400) + 1;
            EXPECT_EQ(ordinal_goto(held, k), ordinal_goto(through, k)) << "entry " << k;
        }
    }
    void close() {
        ndx_close(through);
        ndx_close(held);
    }
    bool same_files() const { return read_bytes(dir.file("A.NDX")) == read_bytes(dir.file("B.NDX")); }
};

}  // namespace

TEST_F(CacheFixture, HeldPagesReachTheFileAsIfWrittenAtOnce) {
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) names.push_back(name_key(i * 3));
    TableFile* file = make_names(dbf, names);
    for (int every : {1, 97, 100000}) {  // flushed often, now and then, only at the close
        TwinIndexes twins(dir, file);
        std::mt19937 rng(5);
        for (int i = 0; i < 1200; ++i) {
            twins.change(rng, 201 + i);
            if (i % every == 0) ndx_flush(twins.held);
            if (i % 300 == 299) {  // (walks read every page: not at the start)
                ASSERT_EQ(walk_forward(twins.held), walk_forward(twins.through)) << "change " << i;
            }
        }
        ASSERT_GT(ndx_next_free(twins.held), 100u);  // many splits
        twins.close();
        EXPECT_TRUE(twins.same_files()) << "flushed every " << every;
    }
    EXPECT_TRUE(errors.codes().empty());
    dbf_close(file);
}

TEST_F(CacheFixture, AWriteThatFailsAtTheFlushIsReportedAndDoneAgainByTheNext) {
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i) names.push_back(name_key(i * 2));
    TableFile* file = make_names(dbf, names);
    auto changed_index = [&](const std::string& path) {
        IndexFile* index = build_index(file, path, "NAME");
        ndx_flush(index);
        for (int i = 0; i < 150; ++i) ndx_insert(index, name_key(i * 7 % 300).data(), 101 + i);
        return index;
    };
    IndexFile* reference = changed_index(dir.file("R.NDX"));
    int writes = 0;
    {
        IoFault count;
        ndx_flush(reference);
        writes = count.writes;
    }
    ndx_close(reference);
    const auto want = read_bytes(dir.file("R.NDX"));
    ASSERT_GT(writes, 2);  // runs of pages, then the header
    for (int n = 1; n <= writes; ++n) {
        for (bool sticky : {false, true}) {
            IndexFile* index = changed_index(ndx);
            reported().clear();
            {
                IoFault fault;
                fault.fail_write = n;
                fault.sticky = sticky;
                ndx_flush(index);
            }
            EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_WRITE})) << "write " << n;
            // What is fetched is still the newest state, not the half-written file.
            EXPECT_EQ(walk_forward(index).size(), 250u) << "write " << n;
            reported().clear();
            ndx_close(index);
            EXPECT_TRUE(errors.codes().empty()) << "write " << n;
            EXPECT_EQ(read_bytes(ndx), want) << "write " << n << (sticky ? " and later ones" : "");
        }
    }
    dbf_close(file);
}

TEST_F(CacheFixture, ARebuildOverHeldPages) {
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back(name_key(i * 5 % 120));
    TableFile* file = make_names(dbf, names);
    IndexFile* fresh = build_index(file, dir.file("F.NDX"), "NAME");
    ndx_close(fresh);
    // A rebuild replaces whatever was held by the table's own keys.
    IndexFile* index = build_index(file, ndx, "NAME");
    for (int i = 0; i < 80; ++i) ndx_insert(index, name_key(500 + i).data(), 121 + i);
    ndx_build(file, index);
    EXPECT_EQ(walk_forward(index).size(), 120u);
    ndx_close(index);
    EXPECT_EQ(read_bytes(ndx), read_bytes(dir.file("F.NDX")));
    // A build that stops before loading leaves the old tree whole, held
    // pages included.
    index = build_index(file, ndx, "NAME");
    for (int i = 0; i < 80; ++i) ndx_insert(index, name_key(500 + i).data(), 121 + i);
    {
        IoFault fault;
        fault.fail_open = 1;  // the first work file
        ndx_build(file, index);
    }
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_TEMPFILE}));
    ndx_close(index);
    index = ndx_open(ndx.c_str());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(walk_forward(index).size(), 200u);
    ndx_close(index);
    EXPECT_EQ(tbl_check_index_file(ndx.c_str(), nullptr).status, INDEX_CHECK_SOUND);
    dbf_close(file);
}

TEST_F(CacheFixture, HeldPagesSharingAPlaceInTheCacheAreWrittenBeforeItIsTaken) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back(name_key(i * 2));
    TableFile* file = make_names(dbf, names);
    ndx_close(build_index(file, ndx, "NAME"));
    // New pages numbered from past the cache's reach share places with the
    // tree's own pages (the pages in between are never reached).
    auto bytes = read_bytes(ndx);
    set_u32(bytes.data() + 4, NDX_CACHE_PAGES_MAX + 1);
    write_bytes(dir.file("A.NDX"), bytes);
    write_bytes(dir.file("B.NDX"), bytes);
    IndexFile* through = ndx_open(dir.file("A.NDX").c_str());
    IndexFile* held = ndx_open(dir.file("B.NDX").c_str());
    ASSERT_NE(through, nullptr);
    ASSERT_NE(held, nullptr);
    std::vector<std::pair<std::string, int32_t>> entries;
    for (int i = 0; i < 300; ++i) entries.emplace_back(names[size_t(i)], i + 1);
    std::mt19937 rng(3);
    for (int i = 0; i < 1500; ++i) {
        std::string key = name_key(int(rng() % 900));
        entries.emplace_back(key, 301 + i);
        ndx_insert(through, key.data(), 301 + i);
        if (i % 50 == 0) ndx_flush(through);
        ndx_insert(held, key.data(), 301 + i);
    }
    ndx_close(through);
    ndx_close(held);
    EXPECT_TRUE(whole_file(dir.file("A.NDX")) == whole_file(dir.file("B.NDX")));
    // Every entry is in the file, in key order, equal keys as inserted.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int32_t> want;
    for (const auto& e : entries) want.push_back(e.second);
    held = ndx_open(dir.file("B.NDX").c_str());
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(walk_forward(held), want);
    ndx_close(held);
    EXPECT_TRUE(errors.codes().empty());
    dbf_close(file);
}
