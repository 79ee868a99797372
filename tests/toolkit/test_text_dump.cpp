// The text dump reads back what window_put_string wrote: half-width, katakana and
// kanji text in any two colours, highlighted (XOR) or not, on the screen's
// grid and on a window's own grid; blank cells are spaces, cells of more
// than two colours are U+00B7; the boxes of a form drawn through the edges of
// text cells leave the text readable and the empty cells blank.
#include <gtest/gtest.h>

#include <string>

#include "test_display_fixture.h"
#include "tests/support/utf8.h"
#include "toolkit/text_dump.h"

namespace {

using TextDump = ScreenTest;

// UTF-8 of characters CP932 lacks (the compiler cannot take them as literals).
#define DOTTED_BAR "\xE2\x94\x8A"  // U+250A
#define MIDDLE_DOT "\xC2\xB7"      // U+00B7
#define VERTICAL "\xE2\x94\x82"    // U+2502

// XORs planes 1 and 2 over a run of cells of w, as a highlight does.
void highlight(const Window* w, int col, int row, int cells) {
    int x = w->x + (w == &screen_window ? col : col + 1) * 8, y = w->y + w->title_h + row * 16;
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < cells; ++c)
            for (int i : {1, 2})
                planes[static_cast<size_t>(i)][static_cast<size_t>((y + r) * 80 + x / 8 + c)] ^= 0xFF;
}

std::string line_of(const std::string& dump, int line) {
    size_t start = 0;
    for (int i = 0; i < line; ++i) start = dump.find('\n', start) + 1;
    return dump.substr(start, dump.find('\n', start) - start);
}

TEST_F(TextDump, TextComesBackInAnyColoursHighlightedOrNot) {
    const char* text = "Name: ﾔﾏﾀﾞ ﾀﾛｳ 山田太郎 (03)1234-5678 ｶﾞﾊﾟ";
    const std::string expected = U8s(u8"Name: ﾔﾏﾀﾞ ﾀﾛｳ 山田太郎 (03)1234-5678 ｶﾞﾊﾟ");
    struct Case {
        int fg, bg;
        bool lit;
    } cases[] = {{7, 0, false}, {0, 7, false}, {9, 15, false}, {0, 7, true}, {7, 0, true}, {14, 8, true}};
    for (const auto& c : cases) {
        lio_cls();
        window_set_colors(&screen_window, c.fg, c.bg);
        window_set_cursor(&screen_window, 2, 5);
        window_put_string(&screen_window, text);
        if (c.lit) highlight(&screen_window, 2, 5, 40);
        std::string dump = text_dump();
        EXPECT_EQ(line_of(dump, 5), "  " + expected + std::string(80 - 2 - 42, ' ')) << c.fg << "/" << c.bg;
        EXPECT_EQ(line_of(dump, 4), std::string(80, ' '));
    }
}

TEST_F(TextDump, WindowTextOnItsOwnGrid) {
    lio_cls();
    Window* w = window_open(-1, -1, 40, 5, 8, 16, 20, 1);  // y = 140: rows not on the screen's grid
    ASSERT_NE(w, nullptr);
    ASSERT_NE((w->y + w->title_h) % 16, 0);
    lio_line(w->x, w->y, w->x + w->width - 9, w->y + w->height - 9, 7, LIO_KIND_FILL, 0, 0, 0, nullptr);
    window_set_colors(w, 0, 7);
    window_set_cursor(w, 0, 0);
    window_put_string(w, "Company: 株式会社ｵﾙﾈｶ");
    window_set_cursor(w, 0, 2);
    window_put_string(w, "\x86\xAC Tel \x86\xAC");
    highlight(w, 0, 2, 10);
    std::string dump = text_dump();
    int line0 = (w->y + w->title_h + 8) / 16;
    EXPECT_NE(line_of(dump, line0).find(U8(u8" Company: 株式会社ｵﾙﾈｶ ")), std::string::npos)
        << line_of(dump, line0);
    EXPECT_NE(line_of(dump, line0 + 1).find(std::string(38, ' ')), std::string::npos);
    EXPECT_NE(line_of(dump, line0 + 2).find(" " DOTTED_BAR " Tel " DOTTED_BAR " "), std::string::npos)
        << line_of(dump, line0 + 2);
    window_close(w);
}

TEST_F(TextDump, BlankAndUnknownCells) {
    lio_cls();
    lio_line(0, 0, 7, 15, 5, LIO_KIND_FILL, 0, 0, 0, nullptr);  // one colour: a space
    lio_line(8, 0, 15, 7, 2, LIO_KIND_FILL, 0, 0, 0, nullptr);  // three colours
    lio_line(8, 8, 11, 15, 4, LIO_KIND_FILL, 0, 0, 0, nullptr);
    lio_line(16, 0, 16, 3, 3, LIO_KIND_LINE, 0, 0, 0, nullptr);  // two colours, no glyph
    std::string first = line_of(text_dump(), 0);
    EXPECT_EQ(first.substr(0, 5), std::string(" " MIDDLE_DOT MIDDLE_DOT));
    EXPECT_EQ(text_dump().size(), 25u * 81u + 2u);  // 25 lines of 80 cells; U+00B7 takes two bytes
}

// As the card form draws them: text on rows 5 and 6, each field a box whose
// top and left lines run through the first pixel row and column of its
// cells, the next box's top closing the one above, one pixel further than
// the box (the last point is drawn), over the first pixel of the next cell.
TEST_F(TextDump, TextInsideFormBoxesReadsAsText) {
    const char* label = "会社名 1 ";
    const char* field = "ｶﾌﾞｼｷ 株式会社ABC \x86\xA4 x";
    const std::string expected = U8s(u8"会社名 1 ｶﾌﾞｼｷ 株式会社ABC ") + VERTICAL + " x";
    struct Case {
        int ink, paper, frame;
    } cases[] = {{7, 0, 7}, {7, 0, 15}, {0, 7, 8}, {14, 1, 15}};
    for (const auto& c : cases) {
        lio_cls();
        lio_line(0, 0, 639, 399, c.paper, LIO_KIND_FILL, 0, 0, 0, nullptr);
        window_set_colors(&screen_window, c.ink, c.paper);
        for (int row : {5, 6}) {
            window_set_cursor(&screen_window, 2, row);
            window_put_string(&screen_window, label);
            window_put_string(&screen_window, field);
            int y = row * 16;
            lio_line(16, y, 16 + 8 * 9, y + 16, c.frame, LIO_KIND_BOX, 0, 0, 0, nullptr);
            lio_line(16 + 8 * 9, y, 16 + 8 * 34, y + 16, c.frame, LIO_KIND_BOX, 0, 0, 0, nullptr);
        }
        std::string dump = text_dump();
        const std::string row_text = "  " + expected + std::string(80 - 2 - 31, ' ');
        EXPECT_EQ(line_of(dump, 5), row_text) << c.ink << "/" << c.paper << "/" << c.frame;
        EXPECT_EQ(line_of(dump, 6), row_text) << c.ink << "/" << c.paper << "/" << c.frame;
        EXPECT_EQ(line_of(dump, 7), std::string(80, ' ')) << c.ink << "/" << c.paper << "/" << c.frame;
    }
}

}  // namespace
