// The blinking text cursor: XOR-ed into every plane at the current window's
// text position, 8 or 16 pixels wide, full cell or lower half, moved by
// erasing at the old place and drawing at the new one; the blink tick.
#include "test_input_fixture.h"

#include <cstring>

namespace {

struct CursorTest : InputTest {
    void SetUp() override {
        InputTest::SetUp();
        // A pattern of colours so that every plane matters.
        for (int y = 0; y < SCREEN_H; ++y)
            for (int p = 0; p < plane_count; ++p)
                std::memset(plane_bytes(p) + y * PLANE_ROW_BYTES, (y + p) % 3 ? 0x5A : 0x00, PLANE_ROW_BYTES);
        before = planes;
        window_set_cursor(&screen_window, 5, 2);  // pixel (40, 32)
    }
    void blink() {
        text_cursor.blink_request = true;
        cursor_service();
    }
    // True when exactly the pixels of [x0, x1) x [y0, y1) show 15 - c.
    bool inverted_exactly(int x0, int y0, int x1, int y1) {
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x) {
                bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                int was = 0;
                for (int p = 0; p < plane_count; ++p)
                    was |= ((before[p][y * PLANE_ROW_BYTES + x / 8] >> (7 - x % 8)) & 1) << p;
                if (pixel_colour(x, y) != (inside ? 15 - was : was)) return false;
            }
        return true;
    }
    decltype(planes) before;
};

TEST_F(CursorTest, BlinksAsAFullCellAtTheTextCursor) {
    cursor_show();
    EXPECT_EQ(planes, before);  // appears at the first blink request
    blink();
    EXPECT_TRUE(text_cursor.shown);
    EXPECT_TRUE(inverted_exactly(40, 32, 48, 48));
    blink();
    EXPECT_EQ(planes, before);
    cursor_service();  // no request: stays as it is
    EXPECT_EQ(planes, before);
}

TEST_F(CursorTest, WideOnALeadByteAndLowerHalfInInsertMode) {
    text_cursor.wide = true;
    text_cursor.top_line = 8;
    cursor_show();
    blink();
    EXPECT_TRUE(inverted_exactly(40, 40, 56, 48));
    cursor_hide();
    EXPECT_EQ(planes, before);
}

TEST_F(CursorTest, MovingErasesAtTheOldPlaceThenDrawsAtTheNew) {
    cursor_show();
    blink();
    window_set_cursor(&screen_window, 7, 3);  // pixel (56, 48)
    cursor_service();
    EXPECT_EQ(planes, before);
    cursor_service();
    EXPECT_TRUE(inverted_exactly(56, 48, 64, 64));
    EXPECT_EQ(text_cursor.drawn_x, 56);
    EXPECT_EQ(text_cursor.drawn_y, 48);
}

TEST_F(CursorTest, HidingErasesAShownCursorAndWaitLeavesNone) {
    cursor_show();
    blink();
    cursor_hide();
    EXPECT_FALSE(text_cursor.shown);
    EXPECT_EQ(planes, before);
    // Inside a wait with the cursor: a blink shows it, the return erases it.
    run_steps({[] { text_cursor.blink_request = true; },
               [] {
                   uint8_t r = KEY_RETURN;
                   console_push_bytes(&r, 1);
               }});
    EXPECT_EQ(event_wait(&screen_window, 1), KEY_RETURN);
    EXPECT_FALSE(text_cursor.enabled);
    EXPECT_EQ(planes, before);
}

TEST_F(CursorTest, CursorAtTheScreenEdgeStaysInsideThePlanes) {
    window_set_cursor(&screen_window, 79, 24);  // pixel (632, 384)
    text_cursor.wide = true;
    text_cursor.bottom_line = 32;
    cursor_show();
    blink();
    EXPECT_TRUE(inverted_exactly(632, 384, 640, 400));
}

uint64_t fake_ms;
uint64_t fake_clock() { return fake_ms; }

TEST_F(CursorTest, BlinkRequestEveryFiftyTicksOfTenMilliseconds) {
    fake_ms = 1000;
    tick_clock = fake_clock;
    tick_install();
    text_cursor.blink_request = false;
    fake_ms += 499;
    tick_service();
    EXPECT_FALSE(text_cursor.blink_request);
    fake_ms += 1;
    tick_service();
    EXPECT_TRUE(text_cursor.blink_request);
    text_cursor.blink_request = false;
    fake_ms += 495;  // 49.5 ticks: the half tick is kept for the next period
    tick_service();
    EXPECT_FALSE(text_cursor.blink_request);
    fake_ms += 5;
    tick_service();
    EXPECT_TRUE(text_cursor.blink_request);
    tick_remove();
    text_cursor.blink_request = false;
    fake_ms += 5000;
    tick_service();
    EXPECT_FALSE(text_cursor.blink_request);
    tick_clock = frozen_clock;
}

}  // namespace
