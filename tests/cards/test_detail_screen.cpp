// The detail view (closing keys and clicks, the dialable numbers, Ctrl+C
// copying the card out as text) and the
// deletion confirmation with the card file afterwards: one record fewer, the
// last record moved into the gap, every index still sound.
#include "test_list_fixture.h"

#include "cards/card_detail.h"
#include "cards/card_list.h"
#include "engine/engine.h"
#include "tests/support/utf8.h"
#include "toolkit/host_headless.h"
#include "toolkit/text_dump.h"

namespace {

using Detail = CardScreens;

int view_x(int col) { return 16 + 8 * (col + 1) + 4; }
int view_y(int row) { return 12 + 20 + 16 * row + 8; }

TEST_F(Detail, ClosingKeysAndClicks) {
    add({"A", "あ", "03-1111", "", ""});
    key(HK_RETURN);  // closes, does not dial
    EXPECT_EQ(card_detail(1), 1);
    EXPECT_EQ(window_stack, nullptr);
    EXPECT_EQ(field_of(card_buffer, CF_TEL_MAIN), "03-1111");

    setenv("RUFELI_COM", "/nonexistent/ttyS9", 1);  // never the machine's own port
    click(view_x(12), view_y(13));                  // the main number: handed to the dialler
    check([] { EXPECT_NE(text_dump().find(U8(u8"シリアルポートが使用できません。")), std::string::npos); });
    key(HK_RETURN);  // the dialler's message; the view stays
    check([] { unsetenv("RUFELI_COM"); });
    key(HK_F2);    // the pager number is empty: the bell
    key(HK_F7);    // unlabelled here: no event at all
    key(HK_HOME);  // not a key of the view: the bell
    check([this] {
        EXPECT_EQ(beeps(), 2);
        EXPECT_NE(window_stack, nullptr);
    });
    click(view_x(2), view_y(13));  // a label: closes
    EXPECT_EQ(card_detail(1), 1);
    EXPECT_EQ(window_stack, nullptr);

    click(300, 300, true);
    EXPECT_EQ(card_detail(1), 1);
    key(HK_F10);
    EXPECT_EQ(card_detail(1), 1);
    EXPECT_EQ(cascade_y, 0);
}

// Every field the copy takes, one line each in UTF-8, the numbers behind
// their labels; empty fields (company 2, the pager number) give no line.
TEST_F(Detail, CtrlCCopiesTheCardAsText) {
    CardRecord card = make_card({"山田　太郎", "やまだ", "03-1234-5678", "東京商事", "東京都千代田区１－２"});
    card_field_set(card, CF_DEPARTMENT, "営業部");
    card_field_set(card, CF_POSITION, "課長");
    card_field_set(card, CF_TEL_CAR, "123");
    card_field_set(card, CF_FAX, "03-1234-5679");
    card_field_set(card, CF_POSTCODE, "100-01");
    card_field_set(card, CF_ADDRESS2, "ﾋﾞﾙ 3F");
    tbl_append(card_table, card_bytes(card));
    tbl_flush(card_table);
    headless_clipboard.clear();
    check([] { console_push_bytes(std::initializer_list<uint8_t>{KEY_COPY}.begin(), 1); });
    check([this] {
        EXPECT_EQ(headless_clipboard, U8s(u8"山田　太郎\n東京商事\n営業部\n課長\n代表 03-1234-5678\n内線 123\n"
                                          u8"FAX 03-1234-5679\n〒100-01\n東京都千代田区１－２\nﾋﾞﾙ 3F\n"));
        EXPECT_EQ(beeps(), 0);
        EXPECT_NE(window_stack, nullptr);  // the view stays
    });
    key(HK_RETURN);
    EXPECT_EQ(card_detail(1), 1);
}

TEST_F(Detail, DeletionMovesTheLastRecordIntoTheGap) {
    add({"A", "あ", "1", "X", "P"});
    add({"B", "い", "2", "Y", "Q"});
    add({"C", "う", "3", "Z", "R"});
    key(HK_DOWN);  // B, record 2
    key(HK_F4);
    key(HK_RIGHT);
    key(HK_RETURN);
    EXPECT_EQ(card_list(), 1);

    ASSERT_EQ(tbl_reccount(card_table), 2);
    CardRecord second;
    tbl_goto(card_table, 2);
    tbl_read(card_table, card_bytes(second), sizeof second);
    EXPECT_EQ(field_of(second, CF_NAME), "C");
    for (int s = 0; s < 4; ++s) {
        tbl_set_order(card_table, order_index[s]);
        std::string names;
        for (tbl_go_top(card_table); !tbl_eof(card_table); tbl_skip(card_table, 1)) {
            CardRecord card;
            tbl_read(card_table, card_bytes(card), sizeof card);
            names += field_of(card, CF_NAME);
        }
        EXPECT_EQ(names, "AC") << "order " << s;
    }
    tbl_close_all();
    card_table = nullptr;
    for (const CardIndex& card_index : card_indexes) {
        const char* index = card_index.file;
        const IndexCheck r = tbl_check_index_file(index, CARD_TABLE_FILE);
        EXPECT_EQ(r.status, INDEX_CHECK_SOUND) << index << (r.problems.empty() ? "" : r.problems[0]);
        EXPECT_EQ(r.entries, 2u) << index;
    }
}

TEST_F(Detail, DeletingTheOnlyCardLeavesAnEmptyList) {
    add({"A", "あ", "1", "", ""});
    key(HK_F4);
    key(HK_RIGHT);
    key(HK_RETURN);
    check([] {
        EXPECT_EQ(card_count, 0);
        EXPECT_EQ(highlighted_row(), 1);
    });
    key(HK_F4);  // nothing left to delete
    check([this] {
        EXPECT_EQ(beeps(), 0);
        EXPECT_EQ(window_stack->next, nullptr);
    });
    EXPECT_EQ(card_list(), 1);
    EXPECT_EQ(tbl_reccount(card_table), 0);
}

TEST_F(Detail, CopyAddsASecondCardAndKeepsTheFirst) {
    add({"A", "あ", "1", "", ""});
    key(HK_F3);
    key(HK_DOWN, 7);
    type("b");
    key(HK_RETURN);
    key(HK_F9);
    EXPECT_EQ(card_list(), 1);
    ASSERT_EQ(tbl_reccount(card_table), 2);
    CardRecord first, second;
    tbl_goto(card_table, 1);
    tbl_read(card_table, card_bytes(first), sizeof first);
    tbl_goto(card_table, 2);
    tbl_read(card_table, card_bytes(second), sizeof second);
    EXPECT_EQ(field_of(first, CF_KANA), "あ");
    EXPECT_EQ(field_of(second, CF_KANA), "b");
    EXPECT_EQ(field_of(second, CF_NAME), "A");
}

TEST_F(Detail, EditStoresOverTheCardAndMovesIt) {
    add({"A", "あ", "03-1111", "", ""});
    add({"B", "い", "2", "", ""});
    key(HK_F2);  // edit A
    key(HK_DOWN, 7);
    type(U8(u8"ん"));
    key(HK_RETURN);
    key(HK_DOWN, 3);  // 電話代表
    key(HK_HOME);     // clears the field
    type("0312");
    key(HK_RETURN);
    key(HK_F9);
    check([] { EXPECT_EQ(highlighted_row(), 2); });  // A now sorts after B
    EXPECT_EQ(card_list(), 1);
    ASSERT_EQ(tbl_reccount(card_table), 2);
    CardRecord first;
    tbl_goto(card_table, 1);
    tbl_read(card_table, card_bytes(first), sizeof first);
    EXPECT_EQ(field_of(first, CF_KANA), "ん");
    // A shorter text leaves no tail of the old one in the file.
    EXPECT_EQ(std::string(card_field(first, CF_TEL_MAIN), 16),
              std::string("0312\0\0\0\0\0\0\0\0\0\0\0\0", 16));
}

}  // namespace
