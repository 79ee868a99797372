// Extraction: the substring test, the filter and its counter against it on
// every field, the state choice with the condition form, and the list
// narrowed by it (mark, inert keys, no match).
#include "test_list_fixture.h"

#include <random>
#include <vector>

#include "cards/card_list.h"
#include "cards/extraction.h"
#include "cards/extraction_filter.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/utf8.h"

namespace {

using Extraction = CardScreens;

TEST(ConditionHolds, PlainSubstringAnywhere) {
    struct Case {
        const char* condition;
        const char* text;
        bool holds;
    };
    // Bytes are compared as they are, without folding case or width. "aab" in "aaab" needs a fresh
    // try from the second byte after the first try fails on its third; a search that skipped past
    // the partial match would miss it.
    const Case cases[] = {
        {"", "anything", true},   {"", "", true},          {"山", "山田", true},
        {"田", "山田", true},     {"川", "山田", false},   {"12", "03-1234", true},
        {"13", "03-1234", false}, {"abc", "ab", false},    {"a", "A", false},
        {"ｱ", "ア", false},       {"34", "03-1234", true}, {"03-1234", "03-1234", true},
        {"aab", "aaab", true},    {"aab", "aaba", true},   {"aab", "abaa", false},
    };
    for (const Case& c : cases) EXPECT_EQ(condition_holds(c.condition, c.text), c.holds) << c.condition;
}

// A few bytes that make matches, near matches and repeated first bytes
// common; texts may fill their field without a NUL, and bytes may follow
// the NUL.
void scramble(char* at, int length, std::mt19937& rng) {
    static const char bytes[] = {'1', '2', '3', '-', '\x82', '\xA0', '\0'};
    // Every byte is filled, even after a NUL, so code that reads beyond the end of a text would
    // find plausible data there and give a wrong count.
    for (int k = 0; k < length; ++k) at[k] = bytes[rng() % sizeof bytes];
}

// One or two conditions: a piece of a card's field, or scrambled bytes.
void random_conditions(const std::vector<CardRecord>& cards, std::mt19937& rng) {
    // Fields not picked below stay empty, and an empty condition holds for every card.
    record_clear(conditions);
    // The number of rounds is drawn once, in the initialiser. Both rounds may pick the same field,
    // in which case the second writes over the first.
    for (int k = 1 + int(rng() % 2); k > 0; --k) {
        CardField f = CardField(rng() % CARD_FIELDS);
        char* condition = card_field(conditions, f);
        if (rng() % 4 == 0) {
            scramble(condition, card_field_length(f), rng);
            continue;
        }
        const char* text = card_field(cards[rng() % cards.size()], f);
        size_t start = rng() % size_t(card_field_max(f));
        // Keeps start + length within the text length: with a maximum of 8 and start 5, the length
        // is 1 to 3. The piece may contain a NUL, so the condition read from it can be shorter or
        // even empty.
        size_t length = 1 + rng() % (size_t(card_field_max(f)) - start);
        std::memcpy(condition, text + start, length);
    }
}

// Checks the filter against a plain count made with condition_holds over the same cards. The
// generator's seed is fixed, so a failing round comes back on every run.
TEST(ExtractionFilter, AgreesWithTheSubstringTestOnEveryField) {
    ScratchDir dir;
    std::vector<FieldSpec> full(card_schema.begin(), card_schema.end());
    std::vector<FieldSpec> cut = full;  // records shorter than the card image: the filter reads a copy
    cut.back().length = 20;
    std::mt19937 rng(15);
    for (const std::vector<FieldSpec>* schema : {&full, &cut}) {
        Table* t = tbl_create(dir.file(schema == &full ? "full.dbf" : "cut.dbf").c_str(), schema->data(),
                              CARD_FIELDS);
        ASSERT_NE(t, nullptr);
        // One byte of each table record is not card data, hence the 1 taken off.
        const size_t stored = size_t(tbl_reclen(t) - 1);
        std::vector<CardRecord> cards(300);
        for (CardRecord& card : cards) {
            for (int f = 0; f < CARD_FIELDS; ++f)
                scramble(card_field(card, CardField(f)), card_field_length(CardField(f)), rng);
            tbl_append(t, card_bytes(card));
            // The cut table does not store these bytes. Left in the reference copy, they could
            // satisfy a condition on the last field that the stored record cannot.
            std::memset(card.bytes.data() + stored, 0, card.bytes.size() - stored);  // as it is read back
        }
        for (int round = 0; round < 300; ++round) {
            random_conditions(cards, rng);
            // A card counts only when all its fields satisfy their conditions. This slow count is
            // the reference for both ways of counting below.
            int32_t want = 0;
            for (const CardRecord& card : cards) {
                bool holds = true;
                for (int f = 0; f < CARD_FIELDS; ++f)
                    holds = holds &&
                        condition_holds(card_field_text(conditions, CardField(f)),
                                        card_field_text(card, CardField(f)));
                want += holds ? 1 : 0;
            }
            // Installed alone, the filter has to be asked about each card. extraction_set then
            // adds the counter, and both paths must reach the same number for the same conditions.
            tbl_set_peek_filter(t, extraction_filter);  // card by card
            ASSERT_EQ(tbl_count(t), want) << "round " << round << ", records of " << stored << " bytes";
            extraction_set(t);  // with the counter
            ASSERT_EQ(tbl_count(t), want) << "round " << round << ", records of " << stored << " bytes";
        }
        tbl_close(t);
    }
    // The conditions are global, and the screens tested below would otherwise open with random
    // bytes in them.
    record_clear(conditions);
}

void add_people() {
    // The values overlap on purpose: 田 is in two names, 東西 in two companies and 03 in two
    // telephone numbers, but 東西 and 03 together fit only the first card.
    for (const CardText& t : {CardText{"山田太郎", "やまだ", "03-1234", "東西商事", ""},
                              CardText{"田中花子", "たなか", "06-5678", "東西商事", ""},
                              CardText{"川口一郎", "かわぐち", "03-9999", "南北物産", ""}}) {
        CardRecord card = make_card(t);
        tbl_append(card_table, card_bytes(card));
    }
    tbl_flush(card_table);
}

// Input is queued first and consumed once extraction_menu runs. 田 stands at the end of 山田 and at
// the start of 田中, so both cards match wherever it occurs in the name.
TEST_F(Extraction, OneKanjiOnTheName) {
    add_people();
    key(HK_RETURN);   // 抽出条件設定
    key(HK_DOWN, 6);  // 氏名
    type(U8(u8"田"));
    key(HK_RETURN);
    key(HK_F9);
    EXPECT_EQ(extraction_menu(), 1);
    EXPECT_EQ(extraction_active, 1);
    EXPECT_EQ(tbl_count(card_table), 2);
    EXPECT_EQ(field_of(conditions, CF_NAME), "田");
}

TEST_F(Extraction, TwoFieldsMustBothHold) {
    add_people();
    // Set before the form opens, so the test also shows that the form keeps a condition it was not
    // asked to change. Either condition alone would leave two cards.
    card_field_set(conditions, CF_COMPANY1, "東西");
    key(HK_RETURN);
    key(HK_DOWN, 11);  // 電話代表
    type("03");
    key(HK_RETURN);
    key(HK_F9);
    EXPECT_EQ(extraction_menu(), 1);
    EXPECT_EQ(tbl_count(card_table), 1);
}

TEST_F(Extraction, RefusedConditionLeavesTheFormUsable) {
    add_people();
    key(HK_RETURN);
    key(HK_DOWN, 11);
    type("x");
    key(HK_RETURN);  // the telephone check refuses
    key(HK_RETURN);  // 了解
    key(HK_F10);
    EXPECT_EQ(extraction_menu(), 1);  // an item was confirmed
    EXPECT_EQ(extraction_active, 0);
    EXPECT_EQ(field_of(conditions, CF_TEL_MAIN), "");
}

TEST_F(Extraction, SwitchingOffKeepsTheConditionsAndClearingEmptiesThem) {
    add_people();
    // Sets up the narrowed state directly: conditions, filter and flag belong together, and the
    // menu is entered as if an extraction were already on.
    card_field_set(conditions, CF_NAME, "山");
    tbl_set_filter(card_table, extraction_filter);
    extraction_active = 1;
    key(HK_DOWN);
    key(HK_RETURN);  // 抽出条件設定解除
    EXPECT_EQ(extraction_menu(), 1);
    EXPECT_EQ(extraction_active, 0);
    EXPECT_EQ(tbl_count(card_table), 3);
    EXPECT_EQ(field_of(conditions, CF_NAME), "山");

    // Only the filter was removed, so confirming the unchanged form narrows the list again, to the
    // one name containing 山.
    key(HK_RETURN);  // item 1 shows the old condition; registered as it is
    key(HK_F9);
    EXPECT_EQ(extraction_menu(), 1);
    EXPECT_EQ(tbl_count(card_table), 1);

    // The point is (244, 176), in the third row. Each call opens the menu with the first item
    // highlighted, so item 3 takes two clicks.
    click(220 + 8 + 8 * 2, 100 + 20 + 16 * 3 + 8);  // 抽出条件データクリア: first click selects
    click(220 + 8 + 8 * 2, 100 + 20 + 16 * 3 + 8);
    EXPECT_EQ(extraction_menu(), 1);
    EXPECT_EQ(extraction_active, 0);
    EXPECT_EQ(field_of(conditions, CF_NAME), "");

    key(HK_ESC);
    EXPECT_EQ(extraction_menu(), 0);
}

// With no condition every card passes, yet the extraction counts as active, and that alone
// disables the keys: f-1 and f-4 neither open a second window nor add a record.
TEST_F(Extraction, EmptyConditionsNarrowNothingButTheKeys) {
    add_people();
    key(HK_F5);
    key(HK_RETURN);
    key(HK_F9);  // all conditions empty
    key(HK_F1);  // inert while narrowed
    key(HK_F4);
    check([] {
        EXPECT_EQ(extraction_active, 1);
        EXPECT_EQ(card_count, 3);
        EXPECT_EQ(window_stack->next, nullptr);
        EXPECT_EQ(tbl_reccount(card_table), 3);
    });
    EXPECT_EQ(card_list(), 1);
}

// When nothing matches, the list reports it in a message box and then returns to all cards with
// the first row highlighted. The filter is taken out again, but the typed condition stays for the
// next attempt.
TEST_F(Extraction, NoMatchSwitchesOffAndKeepsTheConditions) {
    add_people();
    key(HK_F5);
    key(HK_RETURN);
    key(HK_DOWN, 6);
    type(U8(u8"鈴"));
    key(HK_RETURN);
    key(HK_F9);
    check([] {
        // The message box over the list.
        ASSERT_NE(window_stack->next, nullptr);
        EXPECT_EQ(window_stack->rows, 5);
    });
    key(HK_RETURN);
    check([] {
        EXPECT_EQ(extraction_active, 0);
        EXPECT_EQ(card_count, 3);
        EXPECT_EQ(highlighted_row(), 1);
    });
    EXPECT_EQ(card_list(), 1);
    EXPECT_EQ(field_of(conditions, CF_NAME), "鈴");
    EXPECT_EQ(card_table->filter, nullptr);
}

}  // namespace

namespace {

// RETURN takes 川 over inside the form only, and f-10 drops it, so the two 東西 cards remain. Had it
// been stored, no card would match both conditions.
TEST_F(Extraction, CancelledConditionFormKeepsTheFilterAndRedrawsFromPageOne) {
    add_people();
    card_field_set(conditions, CF_COMPANY1, "東西");
    tbl_set_filter(card_table, extraction_filter);
    extraction_active = 1;
    key(HK_DOWN);
    // Moves off the first row beforehand; otherwise the later check for row 1 would pass even
    // without a redraw.
    check([] { EXPECT_EQ(highlighted_row(), 2); });
    key(HK_F5);
    key(HK_RETURN);
    key(HK_DOWN, 6);
    type(U8(u8"川"));
    key(HK_RETURN);
    key(HK_F10);
    check([] {
        EXPECT_EQ(highlighted_row(), 1);
        EXPECT_EQ(extraction_active, 1);
        EXPECT_EQ(card_count, 2);
    });
    EXPECT_EQ(card_list(), 1);
    EXPECT_EQ(field_of(conditions, CF_NAME), "");
    EXPECT_EQ(card_table->filter, extraction_filter);
}

}  // namespace
