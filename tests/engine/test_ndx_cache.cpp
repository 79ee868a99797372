// The index's clean page images: whatever the engine fetches is what the
// file holds, after splits, deletions and rebuilds, and after a write that
// failed half-way.
#include "test_ndx_support.h"

#include "tests/engine/io_fault.h"

#include <cstring>
#include <random>

using namespace ndx_test;

namespace {

std::string name_key(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "K%05d", i);
    return pad(buf, 31);
}

struct CacheFixture : ::testing::Test {
    TempDir dir;
    ErrorLog errors;
    std::string dbf = dir.file("T.DBF"), ndx = dir.file("T.NDX");

    // Page `page` as ndx_fetch gives it when no level buffer holds it.
    std::vector<uint8_t> fetched(IndexFile* index, uint32_t page) {
        index->current = nullptr;
        if (index->levels) index->levels->page_no = 0;
        IndexPage* b = ndx_fetch(index, page);
        index->current = nullptr;
        if (!b) return {};
        return {b->data.begin(), b->data.begin() + NDX_PAGE_SIZE};
    }
    ::testing::AssertionResult every_page_as_on_disk(IndexFile* index) {
        auto bytes = read_bytes(ndx);
        for (uint32_t p = 1; p < ndx_next_free(index); ++p) {
            std::vector<uint8_t> want(bytes.begin() + p * NDX_PAGE_SIZE, bytes.begin() + (p + 1) * NDX_PAGE_SIZE);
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
    EXPECT_TRUE(every_page_as_on_disk(index));
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        std::string key = name_key(int(rng() % 400));
        if (rng() % 3 == 0 && ndx_find(index, key.data(), 31) != 0)
            ndx_delete(index);
        else
            ndx_insert(index, key.data(), 301 + i);
        if (i % 500 == 0) {
            ASSERT_TRUE(every_page_as_on_disk(index)) << "after change " << i;
        }
    }
    EXPECT_TRUE(every_page_as_on_disk(index));
    ndx_flush(index);  // the file is closed and reopened
    EXPECT_TRUE(every_page_as_on_disk(index));
    ndx_build(file, index);  // the same handle over a rebuilt file
    EXPECT_TRUE(every_page_as_on_disk(index));
    EXPECT_EQ(walk_forward(index).size(), 300u);
    EXPECT_TRUE(errors.codes().empty());
    ndx_close(index);
    dbf_close(file);
}

TEST_F(CacheFixture, APageWhoseWriteFailedIsReadFromTheFileAgain) {
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) names.push_back(name_key(i));
    TableFile* file = make_names(dbf, names);
    IndexFile* index = build_index(file, ndx, "NAME");  // leaves 1-3, root 4
    ASSERT_EQ(ndx_last(index), 30);
    {
        IoFault fault;
        fault.fail_write = 1;  // half of the new leaf 3 reaches the file
        ndx_insert(index, name_key(30).data(), 31);
    }
    EXPECT_EQ(errors.codes(), (std::vector<uint16_t>{DBE_WRITE}));
    ndx_first(index);  // the leaf level now holds page 1
    ndx_last(index);
    auto bytes = read_bytes(ndx);
    std::vector<uint8_t> on_disk(bytes.begin() + 3 * NDX_PAGE_SIZE, bytes.begin() + 4 * NDX_PAGE_SIZE);
    ASSERT_NE(index->current, nullptr);
    EXPECT_EQ(index->current->page_no, 3u);
    EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), index->current->data.begin()));
    ndx_close(index);
    dbf_close(file);
}
