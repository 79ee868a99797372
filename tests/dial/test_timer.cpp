// The countdown list under a clock stepped by the test (each wait is one
// tick), and the real clock thread.
#include <gtest/gtest.h>

#include "dial/modem.h"
#include "dial/timer.h"

namespace {

class Timer : public ::testing::Test {
protected:
    void SetUp() override { timer_tick_us = 0; }
    void TearDown() override {
        timer_uninstall();
        timer_tick_us = TIMER_TICK_US;
    }
    // Ticks until countdown id is gone.
    static int ticks_until_expired(uint16_t id) {
        int n = 0;
        while (!timer_expired(id) && n < 100) {
            timer_wait_tick();
            ++n;
        }
        return n;
    }
};

TEST_F(Timer, CountdownLasts_N_Plus_One_Ticks) {
    EXPECT_EQ(timer_set(1, 3), 1);  // not installed
    EXPECT_EQ(timer_expired(1), 1);
    ASSERT_EQ(timer_install(), 0);
    EXPECT_EQ(timer_install(), 1);
    ASSERT_EQ(timer_set(1, 0), 0);
    EXPECT_EQ(timer_expired(1), 0);
    EXPECT_EQ(ticks_until_expired(1), 1);  // gone at the first tick
    timer_set(1, 10);
    EXPECT_EQ(ticks_until_expired(1), 11);
    timer_set(1, 50);
    timer_set(1, 2);  // restarted, not a second entry
    EXPECT_EQ(ticks_until_expired(1), 3);
    timer_set(7, 4);
    timer_remove(7);
    EXPECT_EQ(timer_expired(7), 1);
}

// The tick that removes an entry counts nothing behind it.
TEST_F(Timer, TheTickThatRemovesAnEntryStopsTheWalk) {
    ASSERT_EQ(timer_install(), 0);
    timer_set(1, 1);
    timer_set(2, 0);  // newest first: 2 is walked before 1
    timer_wait_tick();
    EXPECT_EQ(timer_expired(2), 1);
    EXPECT_EQ(timer_expired(1), 0);
    EXPECT_EQ(ticks_until_expired(1), 2);  // 1 still had its count of 1

    timer_set(3, 5);
    timer_uninstall();  // every entry goes
    EXPECT_EQ(timer_expired(3), 1);
    EXPECT_EQ(timer_set(3, 5), 1);
}

TEST_F(Timer, ModemWaitCountsTicksAndEndsAtOnceWithoutTheTimer) {
    EXPECT_EQ(modem_wait(1000), 1);  // no timer: at once
    ASSERT_EQ(timer_install(), 0);
    modem_wait(MODEM_CR_TICKS);
    EXPECT_EQ(timer_ticks(), MODEM_CR_TICKS + 1u);
}

TEST_F(Timer, TheClockThreadTicks) {
    timer_tick_us = 1000;
    ASSERT_EQ(timer_install(), 0);
    modem_wait(5);
    EXPECT_GE(timer_ticks(), 6u);
    timer_uninstall();
    timer_wait_tick();  // no clock: returns at once
}

}  // namespace
