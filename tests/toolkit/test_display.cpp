// The display layer on the planes: palettes and their colour words, glyphs
// in any colour pair (and with three planes), LIO lines and boxes with both
// ends included, the pattern fill and its edge masks, and the start and stop
// of the toolkit with their refusals and what they put back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_display_fixture.h"
#include "tests/support/utf8.h"
#include "toolkit/font.h"
#include "toolkit/toolkit.h"

namespace {

using Display = ScreenTest;

TEST_F(Display, SixteenAndEightColourPalettes) {
    set_palette16();
    // The digits of a colour word are green, red and blue from the high one down, so 0x0F0 is red
    // and 0xF00 green.
    const uint16_t expected16[16] = {0x000, 0x00F, 0x0F0, 0x0FF, 0xF00, 0xF0F, 0xFF0, 0xFFF,
                                     0x777, 0x00A, 0x0A0, 0x0AA, 0xA00, 0xA0A, 0xAA0, 0xAAA};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], expected16[i]) << i;
    set_palette8();
    // Eight colours fill all sixteen entries: 8 to 15 repeat 0 to 7.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], expected16[i & 7]) << i;
    uint8_t r, g, b;
    set_palette16();
    // Entry 3 is 0x0FF: green 0, red 15, blue 15. Each digit is spread to a byte, 15 becoming 255.
    palette_rgb(3, &r, &g, &b);  // magenta
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

// Colour numbers of the 8 x 16 cell at (x, y).
bool cell_is(int x, int y, int w, auto pixel_ok) {
    // The predicate gets the colour first, then the column and row inside the cell, not the
    // position on the screen.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < w; ++c)
            if (!pixel_ok(pixel_colour(x + c, y + r), c, r)) return false;
    return true;
}

TEST_F(Display, GlyphsPaintTheirWholeCellInAnyColourPair) {
    // A glyph has 16 bytes, one for each row, with the leftmost pixel in the top bit.
    const uint8_t* a = &ank_font[0x41 * 16];
    for (auto [fg, bg] : {std::pair{7, 0}, {0, 7}, {9, 15}, {12, 3}}) {
        // Random contents beforehand make a pixel that the glyph leaves unpainted show up,
        // background pixels included.
        fill_planes_randomly(1);
        draw_fg = fg;
        draw_bg = bg;
        render_glyph(80, 33, 0x41);
        EXPECT_TRUE(
            cell_is(80, 33, 8, [&](int c, int x, int y) { return c == ((a[y] & (0x80 >> x)) ? fg : bg); }));
        // Code 0 and the code of an unconvertible pair are blank cells.
        render_glyph(96, 33, 0);
        EXPECT_TRUE(cell_is(96, 33, 8, [&](int c, int, int) { return c == bg; }));
    }
    KanjiGlyph k;
    // The glyph's bytes are read below, so a code without a glyph must end the test.
    ASSERT_TRUE(kanji_glyph(0x3021, &k));
    draw_fg = 1;
    draw_bg = 6;
    render_glyph(200, 100, 0x3021);
    EXPECT_TRUE(cell_is(200, 100, 16, [&](int c, int x, int y) {
        // A row takes two bytes here: the pixel at column 9 of row 3 is in byte 7, under the bit
        // 0x40.
        return c == ((k[static_cast<size_t>(y * 2 + x / 8)] & (0x80 >> (x % 8))) ? 1 : 6);
    }));
}

TEST_F(Display, ThreePlanesNeverWriteTheFourth) {
    plane_count = 3;
    set_palette8();
    // A mix of set and clear bits shows both a stray write of ones and a stray clearing.
    planes[3].fill(0x5A);
    // The colours 15, 8 and 13 used here all have bit 3 set, the bit that belongs to the fourth
    // plane.
    draw_fg = 15;
    draw_bg = 8;
    render_glyph(0, 0, 0x41);
    lio_line(0, 20, 639, 40, 13, LIO_KIND_FILL, 0, 0, 0, nullptr);
    fill_tile(0, 50, 639, 90, 48, desktop_tile.data());
    lio_cls();
    for (uint8_t b : planes[3]) ASSERT_EQ(b, 0x5A);
    // 8-15 look like 0-7.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(palette[static_cast<size_t>(i)], palette[static_cast<size_t>(i - 8)]);
}

TEST_F(Display, LioLinesAndBoxesIncludeBothEnds) {
    lio_cls();
    // From 10 to 20 makes eleven pixels; the neighbours at 9 and 21 must stay black.
    lio_line(10, 5, 20, 5, 4, LIO_KIND_LINE, 0, 0, 0, nullptr);
    EXPECT_EQ(pixel_colour(9, 5), 0);
    EXPECT_EQ(pixel_colour(10, 5), 4);
    EXPECT_EQ(pixel_colour(20, 5), 4);
    EXPECT_EQ(pixel_colour(21, 5), 0);
    lio_line(30, 30, 34, 34, 2, LIO_KIND_LINE, 0, 0, 0, nullptr);  // diagonal
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(pixel_colour(30 + i, 30 + i), 2);

    lio_line(100, 100, 110, 108, 5, LIO_KIND_BOX, 0, 0, 0, nullptr);
    EXPECT_EQ(pixel_colour(100, 100), 5);
    EXPECT_EQ(pixel_colour(110, 108), 5);
    EXPECT_EQ(pixel_colour(105, 108), 5);
    EXPECT_EQ(pixel_colour(105, 104), 0);  // outline only

    // The 1 switches on the interior colour that follows it. With 0 there, as in the next call,
    // the interior takes the border's colour 6.
    lio_line(200, 200, 210, 208, 0, LIO_KIND_FILL, 1, 15, 0, nullptr);  // border 0, interior 15
    lio_line(300, 200, 310, 208, 6, LIO_KIND_FILL, 0, 0, 0, nullptr);
    // The loop runs one pixel beyond the box on each side. The second box lies 100 pixels to the
    // right, so the same coordinates serve for both.
    for (int y = 199; y <= 209; ++y)
        for (int x = 199; x <= 211; ++x) {
            bool inside = x >= 200 && x <= 210 && y >= 200 && y <= 208;
            bool edge = inside && (x == 200 || x == 210 || y == 200 || y == 208);
            EXPECT_EQ(pixel_colour(x, y), inside && !edge ? 15 : 0) << x << "," << y;
            EXPECT_EQ(pixel_colour(x + 100, y), inside ? 6 : 0);
        }
    // Off-screen parts are cut, never written elsewhere.
    lio_line(-50, 390, 700, 420, 7, LIO_KIND_FILL, 0, 0, 0, nullptr);
    EXPECT_EQ(pixel_colour(639, 399), 7);
    EXPECT_EQ(pixel_colour(0, 389), 0);
}

TEST_F(Display, DesktopTileFillsWholeWords) {
    fill_planes_randomly(2);
    // Plane 0 has 80 bytes a row, so this copy holds the last 16 rows, from 384 on.
    std::vector<uint8_t> below(planes[0].begin() + 384 * 80, planes[0].end());
    fill_tile(0, 0, 639, 383, DESKTOP_TILE_WORDS, desktop_tile.data());
    // Expected colours repeat every four columns and every four rows: pixel (6, 4) is looked up as
    // row 0, column 2, which is 7.
    const int rows[4][4] = {{2, 3, 7, 3}, {3, 7, 3, 7}, {7, 3, 2, 3}, {3, 7, 3, 7}};
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(pixel_colour(x, y), rows[y % 4][x % 4]) << x << "," << y;
    // The rows below the rectangle are untouched.
    EXPECT_TRUE(std::equal(below.begin(), below.end(), planes[0].begin() + 384 * 80));
}

TEST_F(Display, TileEdgeMasksKeepThePixelsOutside) {
    // A tile word covers 16 pixels. The cases take a part of one word, a single pixel, a whole
    // word, two pixels on either side of a border, a span with the full word 16 to 31 in its
    // middle, and one that ends on a word's last pixel.
    struct Case {
        int x1, x2;
    } cases[] = {{3, 9}, {5, 5}, {0, 15}, {14, 17}, {7, 40}, {17, 31}};
    // One word for each of the four planes makes a row, which is repeated down the rectangle.
    const uint16_t solid[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};  // colour 15, one row
    for (const auto& c : cases) {
        // Cleared for each case, or the pixels of the case before would count as painted outside.
        lio_cls();
        fill_tile(c.x1, 10, c.x2, 12, 4, solid);
        for (int y = 9; y <= 13; ++y)
            for (int x = 0; x < 64; ++x) {
                bool inside = x >= c.x1 && x <= c.x2 && y >= 10 && y <= 12;
                ASSERT_EQ(pixel_colour(x, y), inside ? 15 : 0)
                    << c.x1 << "-" << c.x2 << " at " << x << "," << y;
            }
    }
}

TEST_F(Display, ScreenToRgbaFollowsThePalette) {
    lio_cls();
    // Since both ends are included, a line with equal ends paints exactly one pixel.
    lio_line(0, 0, 0, 0, 2, LIO_KIND_LINE, 0, 0, 0, nullptr);
    lio_line(639, 399, 639, 399, 8, LIO_KIND_LINE, 0, 0, 0, nullptr);
    std::vector<uint8_t> rgba(SCREEN_W * SCREEN_H * 4);
    display_to_rgba(rgba.data());
    // Eight bytes are two pixels: the red one just drawn and its black neighbour, both opaque.
    EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8)),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 255}));
    // Colour 8 is 0x777, and 7 times 17 is 119.
    EXPECT_EQ((std::vector<uint8_t>(rgba.end() - 4, rgba.end())), (std::vector<uint8_t>{119, 119, 119, 255}));
}

TEST(DisplayStart, StopPutsBackWhatStartFound) {
    setenv("RUFELI_VIDEO", "headless", 1);
    unsetenv("RUFELI_SCRIPT");
    KeyTable theirs{};
    // A marked table of the test's own lets the checks tell the toolkit's keys from the ones to be
    // put back.
    theirs.bytes[0] = 'x';
    console_set_keys(&theirs);
    CgGlyph before{};
    console_read_glyph(RETURN_GLYPH_CODE, &before);
    // The second round shows that a start after a stop works again and saves the restored state,
    // not what the first start installed.
    for (int round = 0; round < 2; ++round) {
        toolkit_start(8, 16, 4);
        KeyTable now;
        console_get_keys(&now);
        EXPECT_EQ(now.bytes, toolkit_keys.bytes);
        CgGlyph shown;
        console_read_glyph(RETURN_GLYPH_CODE, &shown);
        EXPECT_EQ(shown, return_glyph);
        EXPECT_EQ(current_window, &screen_window);
        EXPECT_EQ(mouse_x, 640);
        toolkit_stop();
        console_get_keys(&now);
        EXPECT_EQ(now.bytes, theirs.bytes);
        console_read_glyph(RETURN_GLYPH_CODE, &shown);
        EXPECT_EQ(shown, before);
    }
}

// Runs toolkit_start in a child and returns what it wrote on standard output
// (sent to its standard error, which the parent sees). Standard output is no
// terminal there, so a refusal ends with status 1.
std::string refusal_of(int planes_wanted) {
    // Filled by the matcher below, which runs in the parent. The child exits with 9 when
    // toolkit_start returns, so a start that is not refused fails the check for status 1.
    std::string said;
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) std::abort();
            toolkit_start(8, 16, planes_wanted);
            std::exit(9);
        },
        ::testing::ExitedWithCode(1), ::testing::Truly([&said](const std::string& err) {
            // Accepts whatever text the child wrote; judging it is left to the callers.
            said = err;
            return true;
        }));
    return said;
}

TEST(DisplayStart, RefusalsAreOneLineAndStatusOneWithoutTerminal) {
    // In this style the child runs the test program anew and repeats this test up to the death
    // test, so the settings made before it apply there as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setenv("RUFELI_VIDEO", "headless", 1);
    // 5 and 2 lie on either side of the plane counts 3 and 4 used by the tests above.
    EXPECT_EQ(refusal_of(5), U8s(u8"無効なパラメータが指定されました。\n"));
    EXPECT_EQ(refusal_of(2), U8s(u8"無効なパラメータが指定されました。\n"));
    // The plane count is valid from here on, so the refusal has to come from the font and name its
    // path.
    setenv("RUFELI_ANK_FONT", "/nonexistent/a16.pcf.gz", 1);
    std::string why = refusal_of(4);
    // Unset before the next start, which is to be refused for its video setting and not for the
    // font.
    unsetenv("RUFELI_ANK_FONT");
    EXPECT_NE(why.find("/nonexistent/a16.pcf.gz"), std::string::npos) << why;
    // The first line break is also the last character, so the message is a single line.
    EXPECT_EQ(why.find('\n'), why.size() - 1);
    setenv("RUFELI_VIDEO", "teletype", 1);
    why = refusal_of(4);
    EXPECT_NE(why.find("teletype"), std::string::npos) << why;
    // The environment belongs to the whole test program, so later tests get the headless setting
    // back.
    setenv("RUFELI_VIDEO", "headless", 1);
}

}  // namespace
