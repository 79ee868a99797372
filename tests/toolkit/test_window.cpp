// The window manager on the planes: placement, exact restore, closing
// covered windows in any order, the save areas of stacked windows, memory
// failures that change nothing, the current window, and window_put_char with its
// pending lead byte.
#include <gtest/gtest.h>

#include <vector>

#include "test_display_fixture.h"
#include "toolkit/font.h"
#include "toolkit/sjis.h"

namespace {

using Windows = ScreenTest;
using Screen = std::array<Plane, PLANE_MAX>;

// Paints a window's footprint (its rectangle without the two shadow corner
// squares, which frames never paint) in a colour.
void paint_footprint(const Window* w, int colour) {
    // r and b lie one past the last column and row. The shape is the body, the right shadow and
    // the lower shadow, each shadow starting s pixels in; that leaves out the top right and bottom
    // left squares.
    int x = w->x, y = w->y, r = w->x + w->width, b = w->y + w->height, s = w->shadow;
    paint(x, y, r - s, b - s, colour);
    paint(r - s, y + s, r, b, colour);
    paint(x + s, b - s, r, b, colour);
}

// Uses the same three rectangles as paint_footprint. The two must change together, or the tests
// would expect other pixels than were painted.
bool in_footprint(const Window* w, int px, int py) {
    int x = w->x, y = w->y, r = w->x + w->width, b = w->y + w->height, s = w->shadow;
    auto in = [&](int x0, int y0, int x1, int y1) { return px >= x0 && px < x1 && py >= y0 && py < y1; };
    return in(x, y, r - s, b - s) || in(r - s, y + s, r, b) || in(x + s, b - s, r, b);
}

int colour_in(const Screen& s, int x, int y) {
    int c = 0;
    // Plane i gives bit i of the colour, and the leftmost pixel is the high bit of its byte: x =
    // 10 is byte 1, mask 20h.
    for (int i = 0; i < 4; ++i)
        if (s[static_cast<size_t>(i)][static_cast<size_t>(y * 80 + x / 8)] & (0x80 >> (x % 8))) c |= 1 << i;
    return c;
}

// A saved byte of w: pixel row r of the window, plane i, byte column bc of the screen.
uint8_t saved(const Window* w, int r, int i, int bc) {
    // A pixel row is stored plane after plane, cols bytes for each, and is not split between
    // blocks. For a window of 80 byte columns with four planes and 51 rows to a block, row 60,
    // plane 2, byte 5 is in block 1 at 9 * 320 + 2 * 80 + 5 = 3045.
    const uint8_t* block = w->blocks[static_cast<size_t>(r / w->lines_per_block)];
    return block[(r % w->lines_per_block) * w->cols * plane_count + i * w->cols + bc - w->x / 8];
}

TEST_F(Windows, PlacementCentresAndClamps) {
    struct Case {
        int x, y, cols, rows, title_h, shadowed;
        int want_x, want_y;
    } cases[] = {
        {-1, -1, 40, 10, 20, 1, 152, 112},  // centred: (640 - 41 * 8) / 2 rounded down to 8, (384 - 160) / 2
        {-1, -1, 20, 5, 20, 0, 240, 152},
        {600, 10, 10, 2, 20, 1, 552, 10},  // pushed left to end at the right edge
        {0, 390, 10, 3, 20, 1, 0, 316},    // pushed up: 392 - (20 + 8 + 48)
        {13, 21, 4, 1, 0, 0, 8, 21},       // x rounded down to a multiple of 8
        {0, 16, 80, 21, 0, 0, 0, 16},      // the list window
    };
    for (const auto& c : cases) {
        Window* w = window_open(c.x, c.y, c.cols, c.rows, 8, 16, c.title_h, c.shadowed);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x, c.want_x) << c.x << "," << c.y;
        EXPECT_EQ(w->y, c.want_y) << c.x << "," << c.y;
        EXPECT_LE(w->x + w->width, 640);
        EXPECT_LE(w->y + w->height, 400);
        window_close(w);
    }
    Window* list = window_open(0, 16, 80, 21, 8, 16, 0, 0);
    // A pixel row takes 80 * 4 = 320 bytes, so 51 of them fit in 16384. The window's 336 rows fill
    // six blocks and 30 rows of a seventh.
    EXPECT_EQ(list->block_count, 7);  // seven 16 KB blocks with four planes
    EXPECT_EQ(list->lines_per_block, 51);
    window_close(list);
    // Larger than the screen: refused rather than placed off it.
    EXPECT_EQ(window_open(-1, -1, 80, 5, 8, 16, 20, 1), nullptr);
    // Here 20 + 8 + 24 * 16 = 412 lines exceed 400; in the call above 81 * 8 = 648 pixels exceed
    // 640.
    EXPECT_EQ(window_open(-1, -1, 10, 24, 8, 16, 20, 1), nullptr);
    EXPECT_EQ(window_stack, nullptr);
}

TEST_F(Windows, ClosingRestoresAllButTheShadowCorners) {
    fill_planes_randomly(3);
    Screen before = planes;
    Window* w = window_open(-1, -1, 30, 6, 8, 16, 20, 1);
    ASSERT_NE(w, nullptr);
    const int x0 = w->x, y0 = w->y, x1 = w->x + w->width, y1 = w->y + w->height;
    // Closing does not put the shadow corners back, so colour 9 must survive in them while the
    // rest returns.
    paint(x0, y0, x1, y1, 9);  // corners included
    window_close(w);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            bool corner = (x >= x1 - 8 && x < x1 && y >= y0 && y < y0 + 8) ||
                (x >= x0 && x < x0 + 8 && y >= y1 - 8 && y < y1);
            ASSERT_EQ(pixel_colour(x, y), corner ? 9 : colour_in(before, x, y)) << x << "," << y;
        }
}

TEST_F(Windows, ClosingACoveredWindowKeepsTheUpperOneWhole) {
    fill_planes_randomly(4);
    Screen original = planes;
    Window* a = window_open(40, 40, 30, 8, 8, 16, 20, 1);
    paint_footprint(a, 5);
    Window* b = window_open(160, 100, 30, 8, 8, 16, 20, 1);
    paint_footprint(b, 12);
    Screen with_both = planes;
    // window_close releases a, so its geometry is copied first for the pixel checks below.
    const Window a_shape = *a;
    window_close(a);
    EXPECT_EQ(window_stack, b);
    EXPECT_EQ(b->next, nullptr);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) {
            // b keeps its pixels where it covers a, and the uncovered part of a goes back to the
            // original. The next line demands that pixels outside both windows do not change.
            int want = in_footprint(b, x, y) ? colour_in(with_both, x, y) : colour_in(original, x, y);
            if (!in_footprint(&a_shape, x, y) && !in_footprint(b, x, y)) want = colour_in(with_both, x, y);
            ASSERT_EQ(pixel_colour(x, y), want) << x << "," << y;
        }
    // Closing a must also have replaced its pixels in b's save area by the original ones, or
    // closing b would bring the colour of a back.
    window_close(b);
    EXPECT_EQ(planes, original);
}

TEST_F(Windows, ClosingTheBottomOfThreeChangesOnlyTheNextSaveArea) {
    fill_planes_randomly(5);
    Window* a = window_open(80, 80, 20, 6, 8, 16, 20, 1);
    paint_footprint(a, 1);
    Window* b = window_open(120, 100, 20, 6, 8, 16, 20, 1);
    paint_footprint(b, 2);
    Window* c = window_open(160, 120, 20, 6, 8, 16, 20, 1);
    paint_footprint(c, 3);
    const int px = 176, py = 130;  // covered by all three
    // A save area counts rows from the top of its own window: y = 130 is row 50 in a, 30 in b and
    // 10 in c.
    int ar = py - a->y, br = py - b->y, cr = py - c->y;
    std::vector<uint8_t> under_a, c_before;
    for (int i = 0; i < 4; ++i) {
        under_a.push_back(saved(a, ar, i, px / 8));
        c_before.push_back(saved(c, cr, i, px / 8));
    }
    // b had saved pixels of a, so it takes over what a had saved. c lies on b, whose pixels do not
    // change, so its copy is still right.
    window_close(a);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(saved(b, br, i, px / 8), under_a[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(saved(c, cr, i, px / 8), c_before[static_cast<size_t>(i)]) << i;  // still b's pixels
    }
    EXPECT_EQ(pixel_colour(px, py), 3);
    window_close(c);
    EXPECT_EQ(pixel_colour(px, py), 2);
    window_close(b);
}

TEST_F(Windows, ClosingInAnyOrderGivesBackTheOriginalScreen) {
    // Window 0 is the lowest and 3 the highest, and all pairs overlap, if only by a little: 0 ends
    // at x = 240 and 3 starts at 232. Closing out of order therefore has to pass saved pixels
    // upward.
    const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const auto& order : orders) {
        fill_planes_randomly(6);
        Screen original = planes;
        Window* w[4];
        for (int k = 0; k < 4; ++k) {
            w[k] = window_open(40 + 64 * k, 40 + 40 * k, 24, 7, 8, 16, 20, 1);
            ASSERT_NE(w[k], nullptr);
            paint_footprint(w[k], 4 + k);
        }
        for (int k : order) window_close(w[k]);
        EXPECT_EQ(window_stack, nullptr);
        EXPECT_EQ(planes, original) << order[0] << order[1] << order[2] << order[3];
    }
}

// Allocation that fails from the n-th call on.
int allocations_left = 0;
// The counter is tested before it is lowered: with 2 left two calls succeed, and after that it is
// zero or negative and the calls fail.
void* failing_alloc(size_t bytes) { return allocations_left-- > 0 ? std::malloc(bytes) : nullptr; }

TEST_F(Windows, MemoryFailuresChangeNothing) {
    void* (*const normal_alloc)(size_t) = window_mem_alloc;
    fill_planes_randomly(7);
    Screen original = planes;
    // With n = 3 the record and two blocks are granted and the next block is not; even then the
    // window must not have reached the stack or the screen.
    for (int n = 0; n < 4; ++n) {  // the record, then each block
        allocations_left = n;
        window_mem_alloc = failing_alloc;
        EXPECT_EQ(window_open(-1, -1, 70, 20, 8, 16, 20, 1), nullptr) << n;
        window_mem_alloc = normal_alloc;
        EXPECT_EQ(window_stack, nullptr);
        EXPECT_EQ(planes, original);
    }
    Window* a = window_open(40, 40, 30, 8, 8, 16, 20, 1);
    paint_footprint(a, 5);
    Window* b = window_open(160, 100, 30, 8, 8, 16, 20, 1);
    paint_footprint(b, 12);
    Screen shown = planes;
    // Closing a covered window needs memory of its own. When that fails, a stays open under b and
    // its pointer stays valid, so it can be closed later, as is done below.
    for (int n = 0; n < 3; ++n) {  // the done flags, the copy's record, its block
        allocations_left = n;
        window_mem_alloc = failing_alloc;
        window_close(a);
        window_mem_alloc = normal_alloc;
        EXPECT_EQ(window_stack, b);
        EXPECT_EQ(b->next, a);
        EXPECT_EQ(planes, shown);
    }
    window_close(a);
    window_close(b);
    EXPECT_EQ(planes, original);
}

TEST_F(Windows, CurrentWindowFollowsClosing) {
    Window* a = window_open(0, 0, 10, 2, 8, 16, 20, 1);
    Window* b = window_open(200, 200, 10, 2, 8, 16, 20, 1);
    window_set_cursor(b, 0, 0);
    // The cursor call made b current, so current_window would point to a released window if
    // closing did not pass it on.
    window_close(b);
    EXPECT_EQ(current_window, a);
    window_close(a);
    EXPECT_EQ(current_window, nullptr);
    window_put_char(current_window, 'A');  // falls back to the screen window
    window_set_cursor(&screen_window, 0, 0);
    EXPECT_EQ(current_window, &screen_window);
}

TEST_F(Windows, HitTestFindsTheTopmost) {
    Window* a = window_open(0, 0, 20, 4, 8, 16, 20, 1);
    Window* b = window_open(80, 40, 20, 4, 8, 16, 20, 1);
    EXPECT_EQ(window_at(8, 8), a);
    EXPECT_EQ(window_at(90, 50), b);
    // This last pixel is in the shadow, which thus counts as part of the window; one column
    // further is outside.
    EXPECT_EQ(window_at(b->x + b->width - 1, b->y + b->height - 1), b);
    EXPECT_EQ(window_at(b->x + b->width, b->y), nullptr);
    EXPECT_EQ(window_at(600, 390), nullptr);
    window_close(a);
    window_close(b);
}

TEST_F(Windows, CursorCellsAndColours) {
    Window* w = window_open(40, 50, 20, 4, 8, 16, 20, 1);
    window_set_cursor(w, 0, 0);
    EXPECT_EQ(w->cur_x, 48);  // one-cell left margin
    EXPECT_EQ(w->cur_y, 70);  // below the title
    window_set_cursor(w, 3, 2);
    EXPECT_EQ(w->cur_x, 72);
    EXPECT_EQ(w->cur_y, 102);
    window_set_cursor(&screen_window, 3, 2);
    EXPECT_EQ(screen_window.cur_x, 24);
    EXPECT_EQ(screen_window.cur_y, 32);
    window_set_colors(w, 4, -1);
    EXPECT_EQ(w->fg, 4);
    EXPECT_EQ(w->bg, 0);
    window_set_colors(&screen_window, 2, 5);
    EXPECT_EQ(draw_fg, 2);
    EXPECT_EQ(draw_bg, 5);
    window_set_cursor(w, 0, 0);
    // Acts on the current window, which the cursor call above made w, and on the drawing colours
    // too.
    set_current_colors(1, 6);
    EXPECT_EQ(w->fg, 1);
    EXPECT_EQ(w->bg, 6);
    EXPECT_EQ(draw_fg, 1);
    window_close(w);
}

// bytes is the pattern's width, 1 for a half-width cell and 2 for a kanji. Paper pixels are
// compared as well as ink, so leftovers of an earlier character make it fail.
bool cell_shows(int x, int y, const uint8_t* pattern, int bytes, int fg, int bg) {
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < bytes * 8; ++c) {
            bool ink = pattern[r * bytes + c / 8] & (0x80 >> (c % 8));
            if (pixel_colour(x + c, y + r) != (ink ? fg : bg)) return false;
        }
    return true;
}

TEST_F(Windows, PutCharMovesAndDrawsAsText) {
    Window* w = window_open(0, 0, 30, 4, 8, 16, 20, 1);
    window_set_colors(w, 0, 7);
    window_set_cursor(w, 0, 1);
    window_put_string(w, "A\nB");
    EXPECT_TRUE(cell_shows(8, 36, &ank_font[0x41 * 16], 1, 0, 7));
    EXPECT_TRUE(cell_shows(16, 36, &ank_font[0x0A * 16], 1, 0, 7));  // no line handling
    // 08h moves back one cell: the three characters had brought the cursor from 8 to 32, and the
    // kanji then goes over the B at 24.
    window_put_char(w, 0x08);
    EXPECT_EQ(w->cur_x, 24);
    window_put_string(w, "名");
    KanjiGlyph k;
    ASSERT_TRUE(kanji_glyph(sjis_to_jis(0x96, 0xBC), &k));
    EXPECT_TRUE(cell_shows(24, 36, k.data(), 2, 0, 7));
    EXPECT_EQ(w->cur_x, 40);
    window_close(w);
}

TEST_F(Windows, PendingLeadByteJoinsTheNextByteInAnyWindow) {
    Window* a = window_open(0, 0, 20, 2, 8, 16, 20, 1);
    Window* b = window_open(296, 200, 20, 2, 8, 16, 20, 1);
    window_set_colors(a, 0, 7);
    window_set_colors(b, 4, 1);
    window_set_cursor(a, 0, 0);
    window_set_cursor(b, 0, 0);
    window_put_char(a, 0x88);  // lead byte of 亜: nothing drawn, no move
    EXPECT_EQ(a->cur_x, 8);
    EXPECT_EQ(put_char_pending, 0x88);
    // The pending byte belongs to no window, so the pair is drawn where its second byte is sent,
    // in the colours of b: from 296 + 8 = 304 over two cells to 320.
    window_put_char(b, 0x9F);
    EXPECT_EQ(a->cur_x, 8);
    EXPECT_EQ(b->cur_x, 320);
    KanjiGlyph k;
    ASSERT_TRUE(kanji_glyph(0x3021, &k));
    EXPECT_TRUE(cell_shows(304, 220, k.data(), 2, 4, 1));
    // An unconvertible pair draws a blank cell and still takes two cells.
    window_put_char(b, 0x81);
    // 7Fh is no trail byte, so the pair has no JIS code, yet it is used up and the text after it
    // keeps its column.
    window_put_char(b, 0x7F);
    EXPECT_EQ(b->cur_x, 336);
    uint8_t blank[16] = {};
    EXPECT_TRUE(cell_shows(320, 220, blank, 1, 4, 1));
    window_close(b);
    window_close(a);
}

}  // namespace
