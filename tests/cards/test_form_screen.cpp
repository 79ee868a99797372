// The entry form driven with real console bytes: typed UTF-8 arriving as
// CP932, RETURN taking a field over, f-9 without RETURN, the refusals, the
// wrapping field moves, a click on a label, ESC, input assist, and copies.
#include <fstream>
#include <vector>

#include "test_list_fixture.h"
#include "tests/support/utf8.h"

namespace {

using Form = CardScreens;

// Pixel of the middle of cell (col, row) of the first cascaded card window.
int form_x(int col) { return 16 + 8 * (col + 1) + 4; }
int form_y(int row) { return 12 + 20 + 16 * row + 8; }

TEST_F(Form, TypedTextIsStoredOnlyWhenConfirmed) {
    type(U8(u8"株式会社ｱｲｳ商事"));
    key(HK_RETURN);
    key(HK_DOWN, 5);  // 氏名
    type(U8(u8"山田太郎"));
    key(HK_RETURN);
    type(U8(u8"やまだ"));  // カナ, never confirmed
    key(HK_F9);
    EXPECT_EQ(card_form(0, FORM_NEW), 1);
    EXPECT_EQ(field_of(card_buffer, CF_COMPANY1), "株式会社ｱｲｳ商事");
    EXPECT_EQ(field_of(card_buffer, CF_NAME), "山田太郎");
    EXPECT_EQ(field_of(card_buffer, CF_KANA), "");
    EXPECT_EQ(window_stack, nullptr);
    EXPECT_EQ(cascade_x, 0);
    EXPECT_EQ(cascade_y, 0);
}

TEST_F(Form, RefusedTextsShowTheirMessageAndKeepTheField) {
    struct Case {
        int downs;
        const char* text;
        CardField field;
    };
    const Case cases[] = {
        {11, "03 1234", CF_TEL_MAIN},
        {8, U8(u8"１２３"), CF_POSTCODE},
        {17, "12:30", CF_DATE},
    };
    for (const Case& c : cases) {
        key(HK_DOWN, c.downs);
        type(c.text);
        key(HK_RETURN);
        check([] {
            // The message box stands over the form.
            ASSERT_NE(window_stack, nullptr);
            EXPECT_NE(window_stack->next, nullptr);
            EXPECT_EQ(window_stack->rows, 5);
        });
        key(HK_RETURN);  // 了解
        type("1");       // the cursor stays in the field
        key(HK_RETURN);
        key(HK_F9);
        EXPECT_EQ(card_form(0, FORM_NEW), 1);
        EXPECT_EQ(field_of(card_buffer, c.field), "1") << c.text;
    }
}

TEST_F(Form, TrailingSpacesAreDroppedAndLastFieldStays) {
    key(HK_DOWN, 11);
    type("03-1234   ");
    key(HK_RETURN);
    key(HK_UP, 13);  // from 電話ＰＢ up past 会社名１ to 備考
    type("a");
    key(HK_RETURN);  // 備考 stored, cursor stays there
    type("b");       // overwrites the "a"
    key(HK_RETURN);
    key(HK_DOWN);  // wraps to 会社名１
    type("c");
    key(HK_RETURN);
    key(HK_F9);
    EXPECT_EQ(card_form(0, FORM_NEW), 1);
    EXPECT_EQ(field_of(card_buffer, CF_TEL_MAIN), "03-1234");
    EXPECT_EQ(field_of(card_buffer, CF_REMARKS), "b");
    EXPECT_EQ(field_of(card_buffer, CF_COMPANY1), "c");
}

TEST_F(Form, ClickOnALabelDiscardsTheEditAndMoves) {
    type("abc");
    key(HK_RETURN);
    key(HK_UP);  // back to 会社名１
    type("zz");
    click(form_x(2), form_y(8));  // label of 郵便番号
    type("123-4567");             // the field takes six bytes: two bells
    key(HK_RETURN);
    click(form_x(45), form_y(19));  // no label there: the bell
    key(HK_ESC);                    // only the bell too
    check([this] {
        EXPECT_EQ(beeps(), 4);
        EXPECT_NE(window_stack, nullptr);
    });
    key(HK_F9);
    EXPECT_EQ(card_form(0, FORM_NEW), 1);
    EXPECT_EQ(field_of(card_buffer, CF_COMPANY1), "abc");
    EXPECT_EQ(field_of(card_buffer, CF_POSTCODE), "123-45");  // six bytes at most
}

TEST_F(Form, TextAfterAGapIsNotPartOfTheValue) {
    type("abc");
    key(HK_RETURN);
    key(HK_UP);
    key(HK_RIGHT, 6);
    type("x");
    key(HK_RETURN);
    key(HK_F9);
    EXPECT_EQ(card_form(0, FORM_NEW), 1);
    EXPECT_EQ(field_of(card_buffer, CF_COMPANY1), "abc");
}

TEST_F(Form, CancelKeepsTheCardFile) {
    add({"A", "あ", "1", "", ""});
    type("changed");
    key(HK_RETURN);
    key(HK_F10);
    EXPECT_EQ(card_form(1, FORM_EDIT), 0);
    CardRecord stored;
    tbl_go_position(card_table, 1);
    tbl_read(card_table, card_bytes(stored), sizeof stored);
    EXPECT_EQ(field_of(stored, CF_COMPANY1), "");
    EXPECT_EQ(field_of(card_buffer, CF_NAME), "A");
}

TEST_F(Form, InputAssistFillsTheDepartment) {
    std::ofstream(dir / "rufeli.cfg") << "# departments\n[部署]\n営業部\n総務部\n[役職]\n部長\n";
    setenv("RUFELI_CFG", dir.c_str(), 1);
    key(HK_DOWN, 3);
    key(HK_F1);
    key(HK_DOWN);
    key(HK_RETURN);  // 総務部
    key(HK_F1);      // 部署名 still current; ESC leaves the list
    key(HK_ESC);
    key(HK_DOWN, 3);  // 氏名: no list to offer
    key(HK_F1);
    // Only the form and the bottom strip of the field being edited.
    check([] { EXPECT_EQ(window_stack->next->next, nullptr); });
    key(HK_F9);
    EXPECT_EQ(card_form(0, FORM_NEW), 1);
    unsetenv("RUFELI_CFG");
    EXPECT_EQ(field_of(card_buffer, CF_DEPARTMENT), "総務部");
}

}  // namespace

namespace {

TEST_F(Form, CascadeStepsAndAWindowThatCannotOpen) {
    int x = 0, y = 0;
    cascade_next(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 12);
    for (int i = 2; i <= 16; ++i) cascade_next(&x, &y);
    EXPECT_EQ(y, 192);     // the sixteenth step
    cascade_next(&x, &y);  // 204 is past 200: back to the first position
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 12);
    cascade_back();
    cascade_back();
    EXPECT_EQ(cascade_x, 0);  // never below 0
    EXPECT_EQ(cascade_y, 0);
    cascade_x = cascade_y = 0;

    // Without memory for its window the form returns at once, the step taken back.
    void* (*saved)(size_t) = window_mem_alloc;
    window_mem_alloc = [](size_t) -> void* { return nullptr; };
    const auto before = std::vector<uint8_t>(plane_bytes(0), plane_bytes(0) + PLANE_BYTES);
    EXPECT_EQ(card_form(0, FORM_NEW), 0);
    window_mem_alloc = saved;
    EXPECT_EQ(cascade_x, 0);
    EXPECT_EQ(cascade_y, 0);
    EXPECT_EQ(window_stack, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(plane_bytes(0), plane_bytes(0) + PLANE_BYTES), before);
}

}  // namespace
