// Drawing helpers on the planes: both frame styles with and without shadow,
// the button faces, and the bands of the two hit tests at their edges.
#include "test_widgets_fixture.h"

#include "tests/toolkit/test_hit_fixture.h"
#include "toolkit/drawing.h"

namespace {

using Drawing = ScriptedToolkit;

struct Px {
    int x, y, colour;
};

void expect_pixels(const std::vector<Px>& pixels) {
    for (const Px& p : pixels)
        EXPECT_EQ(pixel_colour(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << ")";
}

TEST_F(Drawing, LightFrameWithShadow) {
    start({});
    paint(0, 0, 639, 399, 5);
    // 20 + 1 shadow columns: x0 80, x1 247; 5 rows: y0 40, y1 155; s 8, s' 7.
    Window* w = window_open(80, 40, 20, 5, 8, 16, 20, 1);
    ASSERT_NE(w, nullptr);
    draw_light_frame(w, "TITLE");
    expect_pixels({
        {80, 40, 7},  {239, 40, 7},  {80, 147, 7},                    // highlight edges top and left
        {239, 41, 0}, {239, 147, 0}, {81, 147, 0},                    // outline right and bottom
        {82, 42, 15}, {81, 100, 15}, {238, 100, 15},                  // face
        {84, 42, 8},  {235, 56, 8},  {236, 42, 15},  {84, 57, 15},    // title band
        {84, 59, 0},  {235, 59, 0},  {236, 59, 7},   {84, 144, 0},    // sunken top and left edge
        {85, 60, 7},  {236, 144, 7}, {237, 144, 15}, {100, 145, 15},  // body ends at x1-s-3, y1-s-3
        {88, 148, 0}, {247, 155, 0}, {240, 48, 0},   {247, 100, 0},   // shadow strips
        {87, 148, 5}, {80, 155, 5},  {240, 47, 5},   {247, 40, 5},    // corner squares untouched
    });
    // " TITLE " on a light-grey box in dark blue, centred: (21 - 1 - 5) / 2 - 1 = 6 cells in.
    bool blue = false;
    for (int x = 128; x < 128 + 7 * 8; ++x)
        for (int y = 42; y < 58; ++y) {
            int c = pixel_colour(x, y);
            ASSERT_TRUE(c == 15 || c == 9) << x << "," << y;
            blue |= c == 9;
        }
    EXPECT_TRUE(blue);
    expect_pixels({{127, 45, 8}, {184, 45, 8}});
    EXPECT_EQ(w->fg, 0);
    EXPECT_EQ(w->bg, 7);
    window_close(w);
}

TEST_F(Drawing, DarkFrameWithoutShadowHasGreyInnerLines) {
    start({});
    paint(0, 0, 639, 399, 5);
    // x0 80, x1 239; y0 40, y1 147 (5 rows + 20 title + 8); s 0.
    Window* w = window_open(80, 40, 20, 5, 8, 16, 20, 0);
    ASSERT_NE(w, nullptr);
    draw_dark_frame(w, "T");
    expect_pixels({
        {80, 40, 7},    {239, 40, 7},   {80, 147, 7}, {239, 147, 0}, {120, 147, 0},
        {81, 146, 8},   {238, 146, 8},  {238, 41, 8}, {238, 145, 8},  // grey inner lines
        {235, 100, 7},  {84, 143, 7},   {235, 59, 7},                 // sunken right and bottom edge
        {84, 59, 0},    {100, 59, 0},   {84, 100, 0}, {234, 142, 0},  // body black, no top/left edge
        {236, 100, 15}, {100, 144, 15},                               // body ends at x1-4, y1-4
        {240, 100, 5},  {100, 148, 5},
    });
    EXPECT_EQ(w->fg, 7);
    EXPECT_EQ(w->bg, 0);
    window_close(w);
}

TEST_F(Drawing, TitleLongerThanTheWindowStartsLeftOfIt) {
    start({});
    Window* w = window_open(160, 40, 4, 2, 8, 16, 20, 0);
    ASSERT_NE(w, nullptr);
    draw_light_frame(w, "A VERY LONG TITLE");   // (4 - 0 - 17) / 2 - 1 = -7 cells
    EXPECT_EQ(w->cur_x, 160 - 7 * 8 + 19 * 8);  // after " " + title + " "
    window_close(w);
}

TEST_F(Drawing, ButtonFacesRaisedAndSunken) {
    start({});
    paint(0, 0, 639, 399, 5);
    Window* w = window_open(0, 16, 80, 21, 8, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    for (int pressed : {0, 1}) {
        SCOPED_TRACE(pressed);
        int x = 7 + 40 * pressed, y = 16;
        draw_button16(w, x, y, pressed);
        int sx = x, sy = y + 16;  // screen pixels
        int face = pressed ? 8 : 15, light = pressed ? 0 : 7, shade = pressed ? 15 : 8;
        expect_pixels({
            {sx, sy, 0},
            {sx + 15, sy + 15, 0},
            {sx + 15, sy, 0},
            {sx, sy + 15, 0},
            {sx + 1, sy + 1, light},
            {sx + 14, sy + 1, light},
            {sx + 1, sy + 14, light},
            {sx + 7, sy + 7, face},
            {sx + 13, sy + 13, face},
            {sx + 2, sy + 14, shade},
            {sx + 14, sy + 14, shade},
            {sx + 14, sy + 2, shade},
            {sx + 16, sy + 8, 5},
            {sx - 1, sy + 8, 5},
        });
    }
    window_close(w);
}

TEST_F(Drawing, ClearWindow) {
    start({});
    Window* w = window_open(0, 16, 80, 21, 8, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    clear_window_white(w);
    expect_pixels({{0, 16, 7}, {639, 16 + w->height - 1, 7}, {0, 15, 0}, {0, 16 + w->height, 0}});
    EXPECT_EQ(w->fg, 0);
    EXPECT_EQ(w->bg, 7);
    clear_window(w, 1, 6);
    EXPECT_EQ(pixel_colour(300, 200), 1);
    EXPECT_EQ(w->fg, 6);
    window_close(w);
}

// ---------------------------------------------------------------------------
// Hit tests

TEST_F(HitTest, ButtonRow) {
    // Two buttons from column 4 of row 3: dx 32 ... 160, dy 64 ... 80.
    const Hit hits[] = {
        {31, 70, -1},  {32, 70, 0},  {95, 70, 0}, {96, 70, 1}, {159, 70, 1},
        {160, 70, -1}, {40, 63, -1}, {40, 64, 0}, {40, 80, 0}, {40, 81, -1},
    };
    for (const Hit& h : hits) {
        point(h.dx, h.dy);
        EXPECT_EQ(hit_button_row(&w, 4, 3, 2), h.expected) << h.dx << "," << h.dy;
    }
}

TEST_F(HitTest, FieldTable) {
    const HotArea items[] = {{1, 1, 14, 0}, {1, 2, 14, 0}, {5, 4, 3, 0}, {0, 5, 10, 0}, {2, 6, 4, 0}};
    const Hit with_width[] = {
        {7, 40, 0},   {8, 40, 1},   {152, 40, 1}, {153, 40, 0},
        {8, 31, 0},   {8, 32, 1},   {8, 48, 1},  // a row's bottom edge is the next row's top: the first item wins
        {8, 49, 2},   {8, 64, 2},   {8, 65, 0},   {40, 80, 3},
        {184, 96, 3}, {185, 96, 0}, {20, 100, 0},  // the entry with col 0 ends the table
    };
    for (const Hit& h : with_width) {
        point(h.dx, h.dy);
        EXPECT_EQ(hit_field_table(&w, items, 18), h.expected) << h.dx << "," << h.dy;
    }
    const Hit own_width[] = {{64, 90, 3}, {65, 90, 0}, {40, 90, 3}, {39, 90, 0}};
    for (const Hit& h : own_width) {
        point(h.dx, h.dy);
        EXPECT_EQ(hit_field_table(&w, items, 0), h.expected) << h.dx << "," << h.dy;
    }
}

}  // namespace
