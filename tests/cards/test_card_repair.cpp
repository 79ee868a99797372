// The start-up check of the card indexes, as the program and the batch tool
// open the card file: an index that cannot be trusted is built again, and
// once built the card file ends clean, so the next start uses the indexes as
// they are; an index that counts the right number of entries but was built
// for other cards (another table's index, cards changed by another program)
// is not trusted.
#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cards/card_record.h"
#include "cards/card_repair.h"
// Two cards swapped in the raw file: the engine's own layer.
#include "engine/dbf.h"
#include "engine/engine.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int CARDS = 40;

std::vector<uint16_t> codes;
void collect(uint16_t code) { codes.push_back(code); }

CardRecord card(int i, const char* tag) {
    CardRecord c{};
    record_clear(c);
    card_field_set(c, CF_NAME, ("名前" + std::to_string(i) + tag).c_str());
    card_field_set(c, CF_KANA, ("かな" + std::to_string(i * 7 % CARDS) + tag).c_str());
    card_field_set(c, CF_TEL_MAIN, ("03-" + std::to_string(1000 + i * 13 % CARDS) + tag).c_str());
    card_field_set(c, CF_COMPANY1, ("会社" + std::to_string(i % 9) + tag).c_str());
    card_field_set(c, CF_ADDRESS1, ("住所" + std::to_string(i * 3 % 11) + tag).c_str());
    return c;
}

// A card file of CARDS cards with its four indexes in the current folder.
void make_card_file(const char* tag) {
    Table* t = tbl_create(CARD_TABLE_FILE, card_schema.data(), CARD_FIELDS);
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= CARDS; ++i) tbl_append(t, card_bytes(card(i, tag)));
    CardRepair repair;
    ASSERT_TRUE(card_repair_attach(t, 1, repair));
    tbl_close_all();
}

// A start of the program: the table opened, the indexes checked and
// attached, then an orderly end. Returns which indexes were built again.
int start_and_end() {
    CardRepair repair;
    Table* t = tbl_open(CARD_TABLE_FILE);
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return -1;
    EXPECT_TRUE(card_repair_attach(t, 0, repair));
    tbl_close_all();
    return repair.rebuilt;
}

uint8_t mark_byte() {
    std::ifstream in(CARD_TABLE_FILE, std::ios::binary);
    in.seekg(14);
    return uint8_t(in.get());
}

struct CardRepairTest : testing::Test {
    ScratchDir dir;
    fs::path was = fs::current_path();

    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        fs::create_directory(dir.path / "files");
        fs::current_path(dir.path / "files");
        db_set_error_handler(collect);
        make_card_file("");
        fs::copy(dir.path / "files", dir.path / "pristine");
        codes.clear();
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
        fs::current_path(was);
    }
    void restore() {
        for (const auto& entry : fs::directory_iterator(dir.path / "files")) fs::remove_all(entry.path());
        fs::copy(dir.path / "pristine", dir.path / "files");
    }
    void expect_sound(const std::string& at) {
        for (const CardIndex& ix : card_indexes)
            EXPECT_EQ(tbl_check_index_file(ix.file, CARD_TABLE_FILE).status, INDEX_CHECK_SOUND) << at << ": " << ix.file;
    }
};

TEST_F(CardRepairTest, AStartThatRebuiltAnyNumberOfIndexesEndsClean) {
    for (bool garbage : {false, true}) {
        for (int damaged = 1; damaged <= CARD_INDEXES; ++damaged) {
            const std::string at = std::to_string(damaged) + (garbage ? " unreadable" : " missing");
            restore();
            for (int k = 0; k < damaged; ++k) {
                fs::remove(card_indexes[size_t(k)].file);
                if (garbage) std::ofstream(card_indexes[size_t(k)].file) << std::string(700, '\x7f');
            }
            EXPECT_EQ(start_and_end(), (1 << damaged) - 1) << at;
            EXPECT_EQ(mark_byte(), 0) << at << ": the change mark stayed set";
            EXPECT_EQ(start_and_end(), 0) << at << ": the next start built indexes again";
            expect_sound(at);
        }
    }
    // Errors met while checking are held back from the handler.
    EXPECT_EQ(codes, std::vector<uint16_t>{});
}

TEST_F(CardRepairTest, AnIndexWithTheRightCountBuiltForOtherCardsIsRebuilt) {
    // The indexes of another card file with as many cards, copied in.
    fs::create_directory(dir.path / "other");
    fs::current_path(dir.path / "other");
    make_card_file("別");
    fs::current_path(dir.path / "files");
    for (const CardIndex& ix : card_indexes)
        fs::copy_file(dir.path / "other" / ix.file, ix.file, fs::copy_options::overwrite_existing);
    EXPECT_EQ(start_and_end(), 0xF) << "another table's indexes";
    expect_sound("another table's indexes");

    // Two cards swapped by another program: the count and every record
    // number still agree, the keys do not.
    restore();
    TableFile* f = dbf_open(CARD_TABLE_FILE);
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> third(dbf_record_len(f));
    dbf_read(f, 3);
    std::copy_n(f->record, third.size(), third.begin());
    dbf_read(f, 5);
    dbf_write(f, 3);
    std::copy(third.begin(), third.end(), f->record);
    dbf_write(f, 5);
    dbf_close(f);
    EXPECT_EQ(start_and_end(), 0xF) << "two cards swapped";
    expect_sound("two cards swapped");
    EXPECT_EQ(start_and_end(), 0);
    EXPECT_EQ(codes, std::vector<uint16_t>{});
}

}  // namespace
