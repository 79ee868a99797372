// Attaching the four card indexes when none can be trusted: they are built
// side by side, into the files that builds one after another make, and one
// that cannot be created stops the attaching after the ones before it, as
// it would one index at a time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "cards/card_repair.h"
#include "engine/engine.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint16_t> codes;
void collect(uint16_t code) { codes.push_back(code); }

std::vector<char> bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct CardBuildAllTest : ::testing::Test {
    ScratchDir dir;
    fs::path was;

    void SetUp() override {
        was = fs::current_path();
        fs::current_path(dir.path);
        codes.clear();
        db_set_error_handler(collect);
        // Enough cards for the builds to run side by side.
        Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
        ASSERT_NE(t, nullptr);
        for (int i = 0; i < 3000; ++i) {
            CardRecord c{};
            record_clear(c);
            card_field_set(c, CF_KANA, ("かな" + std::to_string(i * 37 % 1000)).c_str());
            card_field_set(c, CF_TEL_MAIN, ("03-" + std::to_string(i * 13 % 700)).c_str());
            card_field_set(c, CF_COMPANY1, ("会社" + std::to_string(i % 9)).c_str());
            card_field_set(c, CF_ADDRESS1, ("住所" + std::to_string(i * 3 % 11)).c_str());
            tbl_append(t, card_bytes(c));
        }
        tbl_close(t);
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
        fs::current_path(was);
    }
};

}  // namespace

TEST_F(CardBuildAllTest, AllFourBuiltAtOnceAreTheFilesOfBuildsOneAfterAnother) {
    Table* t = tbl_open(CARD_TABLE_FILE);
    ASSERT_NE(t, nullptr);
    for (const CardIndex& ix : card_indexes) ASSERT_NE(tbl_create_index(t, ix.file, ix.key, 0), 0);
    tbl_close(t);
    std::vector<std::vector<char>> one_by_one;
    for (const CardIndex& ix : card_indexes) one_by_one.push_back(bytes_of(ix.file));
    t = tbl_open(CARD_TABLE_FILE);
    ASSERT_NE(t, nullptr);
    CardRepair repair;
    ASSERT_TRUE(card_repair_attach(t, 1, repair));
    EXPECT_EQ(repair.rebuilt, 0xF);
    EXPECT_EQ(repair.numbers, (std::array<uint16_t, CARD_INDEXES>{1, 2, 3, 4}));
    tbl_close(t);
    for (size_t k = 0; k < CARD_INDEXES; ++k) EXPECT_EQ(bytes_of(card_indexes[k].file), one_by_one[k]) << k;
    EXPECT_TRUE(codes.empty());
}

TEST_F(CardBuildAllTest, AnIndexThatCannotBeCreatedStopsTheAttachingAfterTheOnesBeforeIt) {
    fs::create_directory(card_indexes[2].file);  // a folder where the third index should go
    Table* t = tbl_open(CARD_TABLE_FILE);
    ASSERT_NE(t, nullptr);
    CardRepair repair;
    EXPECT_FALSE(card_repair_attach(t, 1, repair));
    EXPECT_EQ(repair.failed, 2);
    EXPECT_EQ(repair.rebuilt, 0x7);
    EXPECT_EQ(repair.numbers, (std::array<uint16_t, CARD_INDEXES>{1, 2, 0, 0}));
    EXPECT_EQ(t->index_count, 2);
    EXPECT_EQ(codes, std::vector<uint16_t>{DBE_OPEN});
    tbl_set_order(t, 2);
    EXPECT_EQ(tbl_reccount(t), 3000);
    int32_t seen = 0;
    for (tbl_go_top(t); !tbl_eof(t); tbl_skip(t, 1)) ++seen;
    EXPECT_EQ(seen, 3000);
    tbl_close(t);
    EXPECT_FALSE(fs::exists(fs::path(card_indexes[3].file)));
}
