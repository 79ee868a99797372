// A started toolkit for the input tests, with a stopped blink clock and an
// optional scripted host: each poll runs the next step (moving the pointer,
// looking at the planes, pushing a key); when the steps run out, ESC ends the
// wait so that a faulty test cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

inline uint64_t frozen_clock() { return 0; }

inline std::vector<std::function<void()>>& host_steps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}
inline size_t& host_step_at() {
    static size_t at;
    return at;
}

inline void stepped_pump() {
    auto& steps = host_steps();
    size_t& at = host_step_at();
    if (at < steps.size()) {
        steps[at++]();
    } else {
        uint8_t esc = KEY_ESC;
        console_push_bytes(&esc, 1);
    }
}

inline HostBackend stepped_host() {
    HostBackend b = host_headless;
    b.name = "stepped";
    b.pump = stepped_pump;
    b.wait = [](int) {};
    return b;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("RUFELI_VIDEO", "headless", 1);
        unsetenv("RUFELI_SCRIPT");
        tick_clock = frozen_clock;
        toolkit_start(8, 16, 4);
        input_reset();
        mouse_report(640, 400, 0, 0);
        console_flush();
        fkey_labels_active = false;
        fkey_areas_active = 0;
        saved_host = host;
    }
    void TearDown() override {
        host = saved_host;
        host_steps().clear();
        host_step_at() = 0;
        toolkit_stop();
        console_flush();
    }
    // From now on every poll runs the next of these steps.
    void run_steps(std::vector<std::function<void()>> steps) {
        host_steps() = std::move(steps);
        host_step_at() = 0;
        static HostBackend stepped = stepped_host();
        host = &stepped;
    }
    void push(std::initializer_list<uint8_t> bytes) { console_push_bytes(bytes.begin(), bytes.size()); }

    HostBackend* saved_host = nullptr;
};
