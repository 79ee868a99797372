// Perl XBase::Index walks the four card indexes and must see the same keys
// with the same record numbers, in the same order, as ndx_first/ndx_next:
// after a build, and after every batch of a long random sequence of
// appends, updates and removals (with the index checker run on each batch).
// Half the cards share an empty telephone number and one company, so pages
// split, separators change and leaves empty among equal keys.
#include <cstdio>
#include <random>

#include "cards/card_record.h"
#include "engine/engine.h"
#include "tests/engine/nav_fixture.h"

using namespace nav_test;

namespace {

std::vector<uint16_t> errors;
void note_error(uint16_t code) { errors.push_back(code); }

// Shift-JIS text of full-width kana filling most of `length - 1` bytes.
void fill_kana(char* field, int length, std::mt19937& rng) {
    int chars = (length - 1) / 2;
    int used = chars - int(rng() % unsigned(chars / 4 + 1));
    for (int k = 0; k < used; ++k) {
        field[2 * k] = char(0x82);
        field[2 * k + 1] = char(0x9F + rng() % 83);  // hiragana
    }
}

CardRecord random_card(std::mt19937& rng) {
    CardRecord card{};
    for (int f = 0; f < CARD_FIELDS; ++f)
        fill_kana(card_field(card, CardField(f)), card_field_length(CardField(f)), rng);
    if (rng() % 2) {  // the shared keys
        std::fill_n(card_field(card, CF_TEL_MAIN), card_field_length(CF_TEL_MAIN), 0);
        std::fill_n(card_field(card, CF_COMPANY1), card_field_length(CF_COMPANY1), 0);
        std::snprintf(card_field(card, CF_COMPANY1), 12, "%s", "ONE COMPANY");
    }
    return card;
}

std::string hex(const uint8_t* bytes, int n) {
    std::string out;
    char two[3];
    for (int k = 0; k < n; ++k) {
        std::snprintf(two, sizeof two, "%02x", bytes[k]);
        out += two;
    }
    return out;
}

// Deleting can leave an interior page with no key and only its last child.
// XBase::Index reads a page's entries by its entry count and finds the last
// child only behind a first entry, so it skips such a subtree; this walk
// lists what it should see besides everything.
struct EngineWalk {
    std::vector<std::string> all;
    std::vector<std::string> seen_by_perl;
};

EngineWalk engine_walk(IndexFile* x) {
    EngineWalk walk;
    for (int32_t r = ndx_first(x); r != 0; r = ndx_next(x)) {
        std::string line = std::to_string(r) + " " + hex(x->key, ndx_key_length(x));
        walk.all.push_back(line);
        bool under_keyless = false;
        for (const IndexPage* b = x->current->parent; b != nullptr; b = b->parent)
            under_keyless |= (b->bytes[0] | (b->bytes[1] << 8)) == 0;
        if (!under_keyless) walk.seen_by_perl.push_back(line);
    }
    return walk;
}

std::vector<std::string> perl_walk(const std::string& path) {
    std::string command = "perl " ORNEKA_SOURCE_DIR "/tests/scripts/peers/ndx_walk.pl '" + path + "'";
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return lines;
}

struct CardFile : ::testing::Test {
    ScratchDir dir;
    Table* t = nullptr;

    void SetUp() override {
        errors.clear();
        db_set_error_handler(note_error);
        t = tbl_create(dir.file("VOSK.DBF").c_str(), card_schema.data(), CARD_FIELDS);
        ASSERT_NE(t, nullptr);
        for (const CardIndex& index : card_indexes)
            ASSERT_NE(tbl_create_index(t, dir.file(index.file).c_str(), index.key, 0), 0);
    }
    void TearDown() override {
        tbl_close_all();
        db_set_error_handler(nullptr);
    }
    void expect_peers_agree(const char* when) {
        tbl_flush(t);
        for (int k = 0; k < CARD_INDEXES; ++k) {
            SCOPED_TRACE(std::string(when) + " " + card_indexes[size_t(k)].file);
            std::string path = dir.file(card_indexes[size_t(k)].file);
            EngineWalk walk = engine_walk(tbl_index(t, k + 1));
            ASSERT_EQ(walk.all.size(), size_t(tbl_reccount(t)));
            const std::vector<std::string>& ours = walk.seen_by_perl;
            std::vector<std::string> theirs = perl_walk(path);
            size_t same = 0;
            while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same]) ++same;
            EXPECT_TRUE(theirs == ours) << "Perl XBase::Index reads " << theirs.size() << " entries, we "
                                        << ours.size() << "; first difference at entry " << same;
            IndexCheck check = tbl_check_index_file(path.c_str(), dir.file("VOSK.DBF").c_str());
            EXPECT_EQ(check.status, INDEX_CHECK_SOUND) << (check.problems.empty() ? "" : check.problems[0]);
        }
    }
};

TEST_F(CardFile, PerlWalksTheCardIndexesAfterABuildAndAfterChanges) {
    std::mt19937 rng(514);
    for (int k = 0; k < 3000; ++k)
        tbl_append(t, reinterpret_cast<const uint8_t*>(random_card(rng).bytes.data()));
    tbl_reindex(t);
    expect_peers_agree("after the build");
    for (int batch = 0; batch < 6; ++batch) {
        for (int step = 0; step < 400; ++step) {
            int32_t count = tbl_reccount(t);
            unsigned what = rng() % 10;
            CardRecord card = random_card(rng);
            if (what < 3 || count == 0) {
                tbl_append(t, reinterpret_cast<const uint8_t*>(card.bytes.data()));
                continue;
            }
            tbl_set_order(t, int(rng() % 4) + 1);
            tbl_goto(t, int32_t(rng() % unsigned(count)) + 1);
            if (what < 6)
                tbl_update(t, reinterpret_cast<const uint8_t*>(card.bytes.data()));
            else
                tbl_remove(t);
        }
        expect_peers_agree(("batch " + std::to_string(batch)).c_str());
    }
    // Removing a run of neighbours empties whole leaves in each order.
    for (int order = 1; order <= 4; ++order) {
        tbl_set_order(t, order);
        tbl_go_position(t, 200);
        for (int k = 0; k < 300 && !tbl_eof(t); ++k) tbl_remove(t);
        expect_peers_agree(("run removed in order " + std::to_string(order)).c_str());
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
