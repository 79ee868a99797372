// Hot areas in the event wait: the area under the pointer is highlighted
// while the wait runs, only where no other window covers it; a click on it
// reports its code (or the press, with hot_current telling which area); the
// function-key labels count only while they are active. A close request
// from the desktop runs the application's handler inside the wait with the
// highlight taken away, and the wait goes on afterwards as it was; a second
// request while the handler runs ends the program in order.
#include "test_input_fixture.h"

namespace {

struct HotTest : InputTest {
    void SetUp() override {
        InputTest::SetUp();
        w = window_open(80, 64, 30, 6, 8, 16, 20, 0);
        ASSERT_NE(w, nullptr);
        window_line(w, 0, 0, w->width - 1, w->height - 1, 7, LIO_KIND_FILL, 0, 0, 0, nullptr);
        w->bg = 7;
    }
    void TearDown() override {
        hot_unregister(areas);
        hot_unregister(labels);
        InputTest::TearDown();
    }
    // A pixel inside cell (col, row) of window v as hot areas count cells.
    static int cell_x(const Window* v, int col) { return v->x + (col + 1) * v->cell_w + 3; }
    static int cell_y(const Window* v, int row) { return v->y + v->title_h + row * v->cell_h + 5; }
    // Colour of the first pixel of an area's cell.
    int area_colour(const Window* v, int col, int row) {
        return pixel_colour(v->x + (col + 1) * 8, v->y + v->title_h + row * 16 + 1);
    }
    std::function<void()> move_to(int x, int y) {
        return [x, y] { mouse_report(x, y, 0, 0); };
    }
    std::function<void()> click_at(int x, int y, bool right = false) {
        return [x, y, right] { mouse_report(x, y, !right, right); };
    }

    Window* w = nullptr;
    HotArea areas[3] = {{2, 1, 5, 0}, {2, 2, 5, 0x1234}, {0, 0, 0, 0}};
    HotArea labels[2] = {{3, 23, 6, EV_FKEY}, {0, 0, 0, 0}};
};

TEST_F(HotTest, HighlightFollowsThePointerAndIsUndoneOnReturn) {
    hot_register(w, areas, 1);  // white body: mask 7 ^ 1 = 6, white turns blue
    auto before = planes;
    std::vector<int> seen;  // colours of area 0 and area 1 at each look
    auto look = [&] {
        seen.push_back(area_colour(w, 2, 1));
        seen.push_back(area_colour(w, 2, 2));
    };
    run_steps({move_to(cell_x(w, 2), cell_y(w, 1)), look, move_to(cell_x(w, 6), cell_y(w, 2)), look,
               move_to(cell_x(w, 7), cell_y(w, 2)), look,  // just past the area
               move_to(cell_x(w, 4), cell_y(w, 1)), click_at(cell_x(w, 4), cell_y(w, 1))});
    EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);
    EXPECT_EQ(seen, (std::vector<int>{1, 7, 7, 1, 7, 7}));
    EXPECT_EQ(hot_current, 0);  // code 0: the press stays, the caller reads the area
    EXPECT_EQ(planes, before);
}

// What the close handler saw, for the tests below.
int close_calls;
int colour_in_handler;
int hot_in_handler;
Window* handler_window;

TEST_F(HotTest, CloseRequestRunsTheHandlerInTheWaitAndTheWaitGoesOn) {
    hot_register(w, areas, 1);
    auto before = planes;
    Window* text_window = current_window;
    close_calls = 0;
    handler_window = w;
    input_set_close_handler([] {
        ++close_calls;
        colour_in_handler = pixel_colour(handler_window->x + 3 * 8, handler_window->y + 20 + 16 + 1);
        hot_in_handler = hot_current;
        Window* question = window_open(0, 0, 20, 3, 8, 16, 20, 1);  // as a message box does
        window_set_cursor(question, 0, 0);
        window_close(question);
    });
    int colour_after = -1;
    run_steps({move_to(cell_x(w, 2), cell_y(w, 1)), [] { host_close_request(); }, [] {},
               [&] { colour_after = area_colour(w, 2, 1); }, [this] { push({'q'}); }});
    EXPECT_EQ(event_wait(w, 0), 'q');
    input_set_close_handler(nullptr);
    EXPECT_EQ(close_calls, 1);
    EXPECT_EQ(colour_in_handler, 7);  // the highlight was taken away for the handler
    EXPECT_EQ(hot_in_handler, -1);
    EXPECT_EQ(colour_after, 1);       // and is back once the wait goes on
    EXPECT_EQ(current_window, text_window);  // the text cursor's window as it was
    EXPECT_EQ(planes, before);
}

TEST_F(HotTest, SecondCloseRequestWhileAskingEndsInOrder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host_set_end_handler(nullptr);
            input_set_close_handler([] {
                host_close_request();
                event_wait(handler_window, 0);
                std::exit(9);  // the wait came back: the second request was not taken
            });
            handler_window = w;
            run_steps({[] { host_close_request(); }, [] {}});
            event_wait(w, 0);
            std::exit(8);
        },
        ::testing::ExitedWithCode(0), "");
    input_set_close_handler(nullptr);
}

TEST_F(HotTest, ClickOnAnAreaWithACodeReportsTheCode) {
    hot_register(w, areas, 1);
    run_steps({move_to(cell_x(w, 3), cell_y(w, 2)), click_at(cell_x(w, 3), cell_y(w, 2), true)});
    EXPECT_EQ(event_wait(w, 0), 0x1234);
    EXPECT_EQ(hot_current, 1);
}

// The cell arithmetic at the edges of the areas: columns count from the
// window's left margin, and the topmost pixel row of text row 0 (dy = 0) is
// row -1, so an area on row 0 starts one pixel row lower.
TEST_F(HotTest, AreaEdgesFollowTheCellArithmetic) {
    HotArea edge[3] = {{2, 1, 5, 0}, {10, 0, 3, 0}, {0, 0, 0, 0}};
    hot_register(w, edge, 1);
    const int left = w->x + 3 * 8, right = w->x + 8 * 8 - 1, top1 = w->y + w->title_h + 16;
    const int top0 = w->y + w->title_h, col10 = w->x + 11 * 8;
    struct Case {
        int x, y, index;
    } cases[] = {
        {left, top1, 0},       {left - 1, top1, -1}, {right, top1, 0},
        {right + 1, top1, -1}, {left, top1 + 15, 0}, {left, top1 - 1, -1},
        {col10, top0, -1},     {col10, top0 + 1, 1}, {col10 + 23, top0 + 15, 1},
    };
    for (const Case& c : cases) {
        run_steps({move_to(c.x, c.y), click_at(c.x, c.y)});
        EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);
        EXPECT_EQ(hot_current, c.index) << c.x << "," << c.y;
        run_steps({move_to(640, 400)});
        event_wait(w, 0);  // the release, and ESC from the stepped host
    }
    hot_unregister(edge);
}

TEST_F(HotTest, NoHighlightWhereAnotherWindowCovers) {
    hot_register(w, areas, 1);
    Window* cover = window_open(cell_x(w, 4) - 3, 60, 10, 4, 8, 16, 20, 0);
    ASSERT_NE(cover, nullptr);
    int x = cell_x(w, 5), y = cell_y(w, 2);
    ASSERT_EQ(window_at(x, y), cover);
    auto before = planes;
    bool changed = true;
    run_steps({move_to(x, y), [&] { changed = planes != before; }, click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);
    EXPECT_FALSE(changed);
    EXPECT_EQ(hot_current, -1);
    window_close(cover);
}

TEST_F(HotTest, OnlyTheWaitedWindowsAreasCount) {
    hot_register(w, areas, 1);
    Window* other = window_open(80, 250, 30, 4, 8, 16, 20, 0);
    ASSERT_NE(other, nullptr);
    int x = cell_x(w, 3), y = cell_y(w, 2);
    run_steps({click_at(x, y)});
    EXPECT_EQ(event_wait(other, 0), EV_LEFT_PRESS);
    EXPECT_EQ(hot_current, -1);
    window_close(other);
}

TEST_F(HotTest, LabelsAreClickableOnlyWhileActiveAndUncovered) {
    hot_register(&screen_window, labels, 6);
    int x = 4 * 8 + 2, y = 23 * 16 + 4;  // first cell of the f-1 label
    run_steps({click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);  // labels inactive

    fkey_areas_active = 1;
    run_steps({move_to(x, y), click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), EV_FKEY);

    Window* cover = window_open(0, 300, 20, 4, 8, 16, 20, 0);
    ASSERT_NE(cover, nullptr);
    ASSERT_EQ(window_at(x, y), cover);
    run_steps({move_to(x, y), click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);
    window_close(cover);
}

TEST_F(HotTest, UnregisteredAreasNoLongerReact) {
    hot_register(w, areas, -1);  // no visible highlight
    auto before = planes;
    bool changed = true;
    int x = cell_x(w, 3), y = cell_y(w, 2);
    run_steps({move_to(x, y), [&] { changed = planes != before; }, click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), 0x1234);
    EXPECT_FALSE(changed);

    hot_unregister(areas);
    hot_unregister(areas);  // a second time, and null, change nothing
    hot_unregister(nullptr);
    run_steps({move_to(x, y), click_at(x, y)});
    EXPECT_EQ(event_wait(w, 0), EV_LEFT_PRESS);
    EXPECT_EQ(hot_tables, nullptr);
}

}  // namespace
