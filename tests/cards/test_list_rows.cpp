// The list row text byte for byte, page/row of an ordinal, the list window
// and the bands of its row and heading-button hit tests at their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cards/card_list.h"
#include "tests/toolkit/test_hit_fixture.h"
#include "tests/toolkit/test_widgets_fixture.h"
#include "toolkit/window.h"

namespace {

// Checks the card list without a card file: the text of one row, the page and row an ordinal falls
// on, and the row or heading button a pointer position hits. The text tests go through row(),
// which has list_row_text fill a buffer, checks its length and hands back a string to compare by
// byte offset. The later tests call the window and hit functions directly and compare plain
// numbers.
const std::string S = "\x86\xAC";  // the vertical-line character

std::string row(std::string_view name, std::string_view phone, std::string_view c1, std::string_view c2,
                std::string_view a1) {
    char out[LIST_ROW_CELLS + 1];
    // The fill covers the terminator's place as well, so the length check passes only if
    // list_row_text wrote every cell's end mark itself.
    std::memset(out, 'X', sizeof out);
    list_row_text(out, name, phone, c1, c2, a1);
    EXPECT_EQ(std::strlen(out), size_t(LIST_ROW_CELLS));
    return out;
}

// Counts bytes, not characters: four kanji are 8 bytes and get 4 spaces at width 12. s must not be
// longer than width, because the subtraction is unsigned.
std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

TEST(ListRows, EmptyRowIsSpacesAndSeparators) {
    EXPECT_EQ(row("", "", "", "", ""),
              std::string(12, ' ') + S + std::string(12, ' ') + S + std::string(12, ' ') + S +
                  std::string(10, ' ') + S + std::string(12, ' ') + S + std::string(10, ' '));
}

TEST(ListRows, ColumnsAreCutAndPadded) {
    const std::string name = "山田太郎";
    const std::string out =
        row(name, "03-1234-567890", "株式会社東京商事販売", "営業本部第一", "東京都千代田区丸の内");
    // Six kanji fill a 12-byte column and five a 10-byte one, so the first company text loses four
    // characters and the second loses one. The last 10 cells stay blank whatever is passed.
    EXPECT_EQ(out,
              pad(name, 12) + S + "03-1234-5678" + S + "株式会社東京" + S + "営業本部第" + S +
                  "東京都千代田" + S + std::string(10, ' '));
    // Separators at cells 12-13, 26-27, 40-41, 52-53, 66-67.
    for (int at : {12, 26, 40, 52, 66}) EXPECT_EQ(out.substr(at, 2), S) << at;
}

TEST(ListRows, HalfWidthTextCountsBytes) {
    const std::string out = row("ｱｲｳｴｵｶｷｸｹｺｻｼｽ", "", "ABCDEFGHIJKLMN", "abcdefghijk", "x");
    EXPECT_EQ(out.substr(0, 12), "ｱｲｳｴｵｶｷｸｹｺｻｼ");
    EXPECT_EQ(out.substr(28, 12), "ABCDEFGHIJKL");
    EXPECT_EQ(out.substr(42, 10), "abcdefghij");
}

TEST(ListRows, DoubleByteCharacterIsNeverCutInHalf) {
    // "a" then six kanji: the sixth would need bytes 11 and 12.
    const std::string out = row("a山田太郎花子", "", "", "", "");
    EXPECT_EQ(out.substr(0, 14), "a山田太郎花 " + S);
}

TEST(ListRows, TextIsBoundedByItsView) {
    // A blank-padded field without NUL, seen through a view of its length.
    const char field[6] = {'A', 'B', ' ', ' ', ' ', ' '};
    const std::string out = row(std::string_view(field, 6), "", "", "", "");
    EXPECT_EQ(out.substr(0, 12), pad("AB", 12));
    // A lead byte as the last byte of the view is dropped.
    const std::string cut = row(std::string_view("ab\x93", 3), "", "", "", "");
    EXPECT_EQ(cut.substr(0, 12), pad("ab", 12));
}

// A page holds 19 rows and both numbers start at 1. For 50000, 2631 full pages take 49989 cards,
// which leaves the 11th row of page 2632.
TEST(ListRows, SpotOfOrdinal) {
    struct Case {
        int32_t p;
        int32_t page;
        int row;
    };
    const Case cases[] = {{1, 1, 1},   {18, 1, 18}, {19, 1, 19}, {20, 2, 1},
                          {38, 2, 19}, {39, 3, 1},  {0, 1, 19},  {50000, 2632, 11}};
    for (const Case& c : cases) {
        const ListSpot s = list_spot_of(c.p);
        EXPECT_EQ(s.page, c.page) << c.p;
        EXPECT_EQ(s.row, c.row) << c.p;
    }
}

// ---------------------------------------------------------------------------
// The window and its hit tests

using ListWindow = ScriptedToolkit;

TEST_F(ListWindow, FullWidthBelowTheTopLine) {
    start({});
    Window* w = open_list_window();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->x, 0);
    EXPECT_EQ(w->y, 16);
    EXPECT_EQ(w->cols, 80);
    EXPECT_EQ(w->rows, 21);
    EXPECT_EQ(w->title_h, 0);
    EXPECT_EQ(w->shadow, 0);
    window_close(w);
}

// Rows are 16 pixels high from y 32, so y 319 is still row 18 and y 320 begins row 19. Columns 7
// to 632 count, and 0 means no row.
TEST_F(HitTest, ListRows) {
    const Hit hits[] = {
        {6, 40, 0},   {7, 40, 1},   {632, 40, 1},   {633, 40, 0},  {100, 31, 0},   {100, 32, 1},
        {100, 47, 1}, {100, 48, 2}, {100, 335, 19}, {100, 336, 0}, {100, 320, 19}, {100, 319, 18},
    };
    for (const Hit& h : hits) {
        point(h.dx, h.dy);
        EXPECT_EQ(hit_list_row(&w), h.expected) << h.dx << "," << h.dy;
    }
}

// Each button is 16 pixels square, its top at y 16. A miss is -1 here, since 0 is the first
// button.
TEST_F(HitTest, SortButtons) {
    const Hit hits[] = {
        {6, 20, -1},   {7, 20, 0},    {22, 20, 0},  {23, 20, -1},  {111, 20, -1}, {112, 20, 1},
        {127, 20, 1},  {128, 20, -1}, {224, 16, 2}, {239, 31, 2},  {432, 24, 3},  {447, 24, 3},
        {448, 24, -1}, {10, 15, -1},  {10, 32, -1}, {10, 100, -1}, {10, 360, -1},  // list rows, labels: never button 0
    };
    for (const Hit& h : hits) {
        point(h.dx, h.dy);
        EXPECT_EQ(hit_sort_button(&w), h.expected) << h.dx << "," << h.dy;
    }
}

}  // namespace
