// A started toolkit on the headless backend for the display, window and text
// dump tests, with helpers to fill and compare the planes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "toolkit/display.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("RUFELI_VIDEO", "headless", 1);
        unsetenv("RUFELI_SCRIPT");
        tick_clock = [] { return uint64_t(0); };
        toolkit_start(8, 16, 4);
    }
    void TearDown() override {
        toolkit_stop();
        plane_count = 4;
    }
};

namespace screen_test {

// Every plane byte from a seeded generator, so that any misplaced byte shows.
inline void fill_planes_randomly(unsigned seed) {
    std::mt19937 gen(seed);
    for (int i = 0; i < plane_count; ++i)
        for (auto& b : planes[static_cast<size_t>(i)]) b = static_cast<uint8_t>(gen());
}

// Sets every pixel of the half-open rectangle to `colour`.
inline void paint(int x0, int y0, int x1, int y1, int colour) {
    if (x1 > x0 && y1 > y0) lio_line(x0, y0, x1 - 1, y1 - 1, colour, LIO_KIND_FILL, 0, 0, 0, nullptr);
}

}  // namespace screen_test

using namespace screen_test;
