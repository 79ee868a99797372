// The event poll: console bytes before the mouse, button presses (never
// releases), function-key sequences only while a label set is active.
#include "test_input_fixture.h"

namespace {

using EventPoll = InputTest;

TEST_F(EventPoll, KeyBeforeClickInOnePoll) {
    push({'a'});
    mouse_report(100, 50, 1, 0);
    EXPECT_EQ(event_poll(), 'a');
    EXPECT_EQ(event_poll(), EV_LEFT_PRESS);
    EXPECT_EQ(mouse_x, 100);
    EXPECT_EQ(mouse_y, 50);
    EXPECT_EQ(event_poll(), EV_NONE);
}

TEST_F(EventPoll, PressAndReleaseBetweenPollsIsNoEvent) {
    mouse_report(10, 10, 1, 0);
    mouse_report(10, 10, 0, 0);
    EXPECT_EQ(event_poll(), EV_NONE);
    EXPECT_EQ(event_poll(), EV_NONE);
}

TEST_F(EventPoll, HeldButtonIsOneEventAndReleaseNone) {
    mouse_report(10, 10, 0, 1);
    EXPECT_EQ(event_poll(), EV_RIGHT_PRESS);
    EXPECT_EQ(event_poll(), EV_NONE);
    EXPECT_EQ(event_poll(), EV_NONE);
    mouse_report(10, 10, 0, 0);
    EXPECT_EQ(event_poll(), EV_NONE);
    mouse_report(10, 10, 0, 1);
    EXPECT_EQ(event_poll(), EV_RIGHT_PRESS);
}

TEST_F(EventPoll, BothButtonsAtOnceGiveLeftThenRight) {
    mouse_report(10, 10, 1, 1);
    EXPECT_EQ(event_poll(), EV_LEFT_PRESS);
    EXPECT_EQ(event_poll(), EV_RIGHT_PRESS);
    EXPECT_EQ(event_poll(), EV_NONE);
}

TEST_F(EventPoll, FunctionKeysOnlyWhileLabelsAreActive) {
    push({0x06, '0'});
    EXPECT_EQ(event_poll(), EV_NONE);  // both bytes taken, nothing reported
    EXPECT_FALSE(console_ready());
    fkey_labels_active = true;
    push({0x06, '0', 0x06, '9', 0x1B});
    EXPECT_EQ(event_poll(), EV_FKEY);
    EXPECT_EQ(event_poll(), EV_FKEY + 9);
    EXPECT_EQ(event_poll(), KEY_ESC);  // as a long job polling for ESC sees it
    // A lone 06h (Ctrl+F) is no event: 600h would type a NUL into a field.
    push({0x06});
    EXPECT_EQ(event_poll(), EV_NONE);
    push({'a'});
    EXPECT_EQ(event_poll(), 'a');
}

TEST_F(EventPoll, PressedHostFunctionKeyArrivesAsItsCode) {
    // The labels define f-4 as 06h "3" in the toolkit's table.
    KeyTable t = key_table_default();
    key_fkey_slot(&t, 4)[0] = 0x06;
    key_fkey_slot(&t, 4)[1] = '3';
    console_set_keys(&t);
    fkey_labels_active = true;
    console_push_key(HK_F4);
    EXPECT_EQ(event_poll(), EV_FKEY + 3);
    console_push_key(HK_F5);  // undefined: nothing at all
    EXPECT_EQ(event_poll(), EV_NONE);
}

TEST_F(EventPoll, WaitReturnsTheFirstEventAndKeepsTheRest) {
    push({'x', 'y'});
    Window* w = window_open(-1, -1, 20, 4, 8, 16, 20, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(event_wait(w, 0), 'x');
    EXPECT_EQ(window_wait(w), 'y');
    EXPECT_EQ(current_window, w);
    window_close(w);
}

}  // namespace
