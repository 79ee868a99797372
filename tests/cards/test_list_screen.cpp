// The list screen on a card file: paging, the wrapping highlight, the guards
// of an empty list, the four orders, storing from the form and deleting.
#include "test_list_fixture.h"

#include "cards/card_list.h"
#include "cards/extraction_filter.h"
#include "tests/support/utf8.h"
#include "toolkit/text_dump.h"

namespace {

using ListScreen = CardScreens;

// Readings in name order: "か00", "か01", ...
void add_numbered(int n) {
    for (int i = 0; i < n; ++i) {
        std::string reading = std::string("か") + char('0' + i / 10) + char('0' + i % 10);
        std::string phone = "03-" + std::to_string(9000 - i);
        CardRecord card = make_card({"", reading.c_str(), phone.c_str(), "", ""});
        tbl_append(card_table, card_bytes(card));
    }
    tbl_flush(card_table);
}

TEST_F(ListScreen, EmptyListOnlyAddsAndLeaves) {
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    key(HK_DOWN);
    key(HK_RETURN);
    key(HK_F2);
    key(HK_F4);
    key(HK_F5);
    key(HK_F9);
    key(HK_RIGHT);
    click(100, 100);
    check([this] {
        EXPECT_EQ(beeps(), 0);
        EXPECT_EQ(window_stack != nullptr && window_stack->next == nullptr, true);  // only the list
        EXPECT_EQ(card_count, 0);
    });
    key(HK_HOME);  // not a key of the list: the bell
    check([this] { EXPECT_EQ(beeps(), 1); });
    EXPECT_EQ(card_list(), 1);
    EXPECT_EQ(window_stack, nullptr);
}

TEST_F(ListScreen, TwentyCardsPageAndWrap) {
    add_numbered(20);
    key(HK_DOWN, 18);
    check([] { EXPECT_EQ(highlighted_row(), 19); });
    key(HK_DOWN);
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    key(HK_UP);
    check([] { EXPECT_EQ(highlighted_row(), 19); });
    key(HK_F9);
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    key(HK_UP);  // 20 mod 19: the only card of page 2
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    key(HK_DOWN);
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    key(HK_F9);  // no page 3: the bell
    check([this] { EXPECT_EQ(beeps(), 1); });
    click(320, 16 + 16 * 4 + 8);  // row 3 of page 2 is empty: the bell
    check([this] {
        EXPECT_EQ(beeps(), 2);
        EXPECT_EQ(highlighted_row(), 1);
    });
    key(HK_F8);
    click(320, 16 + 16 * 6 + 8);  // row 5
    check([] { EXPECT_EQ(highlighted_row(), 5); });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, NineteenCardsIsOnePage) {
    add_numbered(19);
    key(HK_F9);
    check([this] { EXPECT_EQ(beeps(), 1); });
    key(HK_UP);
    check([] { EXPECT_EQ(highlighted_row(), 19); });
    key(HK_DOWN);
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, OrdersKeepTheHighlightedCard) {
    // Name order a, b, c; telephone order c, b, a.
    add({"", "あ", "3", "", ""});
    add({"", "い", "2", "", ""});
    add({"", "う", "1", "", ""});
    key(HK_DOWN, 2);  // "う", telephone 1
    key(HK_RIGHT);
    check([] {
        EXPECT_EQ(current_order, order_index[1]);
        EXPECT_EQ(highlighted_row(), 1);
    });
    key(HK_LEFT);
    check([] {
        EXPECT_EQ(current_order, order_index[0]);
        EXPECT_EQ(highlighted_row(), 3);
    });
    key(HK_LEFT);  // backward from name wraps to address
    check([] { EXPECT_EQ(current_order, order_index[3]); });
    key(HK_RIGHT);
    // The telephone heading button (x 112 of the window, y 16 below it).
    click(112 + 8, 16 + 16 + 8);
    check([] {
        EXPECT_EQ(current_order, order_index[1]);
        EXPECT_EQ(highlighted_row(), 1);
        // The pressed button's face is grey.
        EXPECT_EQ(pixel_colour(112 + 8, 16 + 16 + 8), 8);
        EXPECT_EQ(pixel_colour(7 + 8, 16 + 16 + 8), 15);
    });
    click(112 + 8, 16 + 16 + 8);  // already pressed: nothing
    check([this] {
        EXPECT_EQ(beeps(), 0);
        EXPECT_EQ(current_order, order_index[1]);
    });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, DeletingTheOnlyCardOfTheLastPage) {
    add_numbered(20);
    key(HK_F9);
    key(HK_F4);
    key(HK_RIGHT);  // in the confirmation: to 了解
    key(HK_RETURN);
    check([] {
        EXPECT_EQ(tbl_reccount(card_table), 19);
        EXPECT_EQ(card_count, 19);
        EXPECT_EQ(highlighted_row(), 19);
    });
    key(HK_F4);
    key(HK_RETURN);  // 取消 at once: the card stays
    check([] { EXPECT_EQ(tbl_reccount(card_table), 19); });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, NewCardSortingFirstIsShownOnPageOneRowOne) {
    add_numbered(25);
    key(HK_F9);
    key(HK_DOWN, 3);
    key(HK_F1);
    key(HK_DOWN, 7);  // to カナ
    type(U8(u8"あああ"));
    key(HK_RETURN);
    key(HK_F9);
    check([] {
        EXPECT_EQ(tbl_reccount(card_table), 26);
        EXPECT_EQ(highlighted_row(), 1);
    });
    key(HK_RETURN);  // the detail view of the new card
    check([] { EXPECT_EQ(field_of(card_buffer, CF_KANA), "あああ"); });
    key(HK_ESC);
    EXPECT_EQ(card_list(), 1);
}

}  // namespace

namespace {

TEST_F(ListScreen, ClickOnTheHighlightedRowOpensTheDetailView) {
    add_numbered(3);
    click(320, 16 + 16 * 3 + 8);  // row 2: only moves the highlight
    check([] {
        EXPECT_EQ(highlighted_row(), 2);
        EXPECT_EQ(window_stack->next, nullptr);
    });
    click(320, 16 + 16 * 3 + 8);  // again: the detail view of that card
    check([] {
        ASSERT_NE(window_stack->next, nullptr);
        EXPECT_EQ(window_stack->rows, 20);
        EXPECT_EQ(field_of(card_buffer, CF_KANA), "か01");
    });
    key(HK_ESC);
    click(320, 8);  // the title line: nothing to hit, the bell
    check([this] { EXPECT_EQ(beeps(), 1); });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, PrintingOpensTheLayoutChoiceAndKeepsTheOrder) {
    add_numbered(3);
    key(HK_RIGHT);  // telephone order
    key(HK_F7);
    check([] {
        ASSERT_NE(window_stack->next, nullptr);
        EXPECT_EQ(window_stack->rows, 6);  // "レイアウト種別選択"
    });
    key(HK_RETURN);  // by person: the table in name order while the job runs, the list's own kept
    check([] {
        EXPECT_EQ(card_table->order, order_index[0]);
        EXPECT_EQ(current_order, order_index[1]);
        EXPECT_EQ(window_stack->rows, 4);  // the job's window
    });
    for (int card = 2; card <= 4; ++card)
        check([] {});  // the job looks for ESC before each card and at the end
    check([] {
        EXPECT_EQ(current_order, order_index[1]);
        EXPECT_EQ(card_table->order, order_index[1]);
        EXPECT_EQ(window_stack->next, nullptr);
    });
    const std::string printed = (dir / "printed.prn").string();
    setenv("RUFELI_PRN", printed.c_str(), 1);
    EXPECT_EQ(card_list(), 1);
    unsetenv("RUFELI_PRN");
    EXPECT_TRUE(std::filesystem::exists(printed));
}

}  // namespace

namespace {

// The extraction test with a tally of the cards it was asked about.
int filter_calls = 0;
int tallied_filter(Table* table) {
    ++filter_calls;
    return extraction_filter(table);
}

// 400 cards in name order "か000" ... "か399"; the first 40 are named "P..."
// and pass a condition "P" on the name.
void add_four_hundred() {
    for (int i = 0; i < 400; ++i) {
        const std::string reading = "か" + std::to_string(1000 + i).substr(1);
        const std::string name = (i < 40 ? "P" : "Q") + std::to_string(i);
        CardRecord card = make_card({name.c_str(), reading.c_str(), "", "", ""});
        tbl_append(card_table, card_bytes(card));
    }
    tbl_flush(card_table);
}

TEST_F(ListScreen, NarrowedPagesAreNotRecountedWhileNothingChanged) {
    add_four_hundred();
    card_field_set(conditions, CF_NAME, "P");
    tbl_set_filter(card_table, tallied_filter);
    extraction_active = 1;
    check([] {
        EXPECT_EQ(card_count, 40);
        filter_calls = 0;
    });
    key(HK_F9);
    key(HK_F8);
    key(HK_F9);
    check([] {
        EXPECT_EQ(card_count, 40);
        EXPECT_EQ(highlighted_row(), 1);
        // Pages 2, 1 and 2 lie among the first 40 cards of 400: drawing
        // them needs no pass over all.
        EXPECT_LT(filter_calls, 400);
    });
    EXPECT_EQ(card_list(), 1);
}

// The counter keeps four digits a side, or the count's digits for both
// (the "/" stays put while paging), and grows to the left, always ending at
// the row's last cell; a narrower one that follows leaves nothing of the
// wider one behind.
TEST_F(ListScreen, CounterOfWideNumbersStaysOnItsRow) {
    struct Case {
        int32_t count, page;
        int row;
        const char* shown;
    } cases[] = {{50000, 601, 1, "11401/50000"},
                 {1000000, 1, 1, "      1/1000000"},
                 {1000000, 52632, 11, "1000000/1000000"},
                 {12345, 1, 5, "    5/12345"},
                 {2147483647, 113025456, 2, "2147483647/2147483647"},
                 {9999, 1, 1, "   1/9999"},
                 {0, 1, 1, "   1/   0"}};
    check([&cases] {
        for (const Case& c : cases) {
            card_count = c.count;
            list_status(window_stack, c.page, c.row, false);
            std::string shown = c.shown;
            EXPECT_EQ(text_dump_row(1), std::string(79 - shown.size(), ' ') + shown + " ") << c.shown;
        }
    });
    EXPECT_EQ(card_list(), 1);
}

TEST_F(ListScreen, VisibleCountFollowsEveryChangeItDependsOn) {
    add_numbered(5);
    EXPECT_EQ(list_recount(), 5);
    add({"", "ん", "", "", ""});  // a record more
    EXPECT_EQ(list_visible_count(), 6);

    card_field_set(conditions, CF_KANA, "か0");
    tbl_set_filter(card_table, extraction_filter);
    extraction_active = 1;  // extraction switched on
    EXPECT_EQ(list_visible_count(), 5);
    card_field_set(conditions, CF_KANA, "か04");  // conditions changed
    EXPECT_EQ(list_visible_count(), 1);
    EXPECT_EQ(list_visible_count(), 1);

    tbl_set_filter(card_table, nullptr);
    extraction_active = 0;  // and off again
    EXPECT_EQ(list_visible_count(), 6);
}

}  // namespace

namespace {

TEST_F(ListScreen, ControlKeysPageAndEveryWayOutLeaves) {
    add_numbered(20);
    const uint8_t ctrl_z = 0x1A, ctrl_y = 0x19;
    steps.push_back([ctrl_z] { console_push_bytes(&ctrl_z, 1); });
    key(HK_DOWN);  // page 2 holds one card: the highlight stays
    check([] { EXPECT_EQ(highlighted_row(), 1); });
    steps.push_back([ctrl_y] { console_push_bytes(&ctrl_y, 1); });
    key(HK_DOWN);
    check([] { EXPECT_EQ(highlighted_row(), 2); });  // page 1 again: row 2 exists
    key(HK_F10);
    EXPECT_EQ(card_list(), 1);
    click(320, 200, true);
    EXPECT_EQ(card_list(), 1);
    EXPECT_EQ(escapes, 0);  // f-10 and the right button left by themselves
}

}  // namespace
