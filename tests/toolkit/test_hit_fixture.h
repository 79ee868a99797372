// Hit tests of the toolkit and the screens: the pointer at (dx, dy) relative
// to a window away from the origin, and the result expected there.
#pragma once

#include <gtest/gtest.h>

#include "toolkit/input.h"
#include "toolkit/window.h"

struct Hit {
    int dx, dy, expected;
};

class HitTest : public ::testing::Test {
protected:
    Window w{};
    void SetUp() override {
        w.x = 16;
        w.y = 32;
    }
    void point(int dx, int dy) {
        mouse_x = w.x + dx;
        mouse_y = w.y + dy;
    }
};
