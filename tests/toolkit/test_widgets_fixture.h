// A toolkit started on the headless backend with a script of its own: the
// keys, text (UTF-8, delivered as CP932) and clicks of the script arrive as
// real console bytes and pointer reports. A hook runs at every poll before
// the script's next step, so a test can look at the screen while a dialog or
// an input field waits. A tail of ESC keys ends any wait a faulty test left
// open; running past it ends the program with status 3, which fails loudly.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/host_headless.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

inline uint64_t scripted_frozen_clock() { return 0; }

inline std::function<void()>& scripted_poll_hook() {
    static std::function<void()> hook;
    return hook;
}

inline void (*&scripted_inner_pump())() {
    static void (*inner)() = nullptr;
    return inner;
}

inline void scripted_pump() {
    if (scripted_poll_hook()) scripted_poll_hook()();
    scripted_inner_pump()();
}

class ScriptedToolkit : public ::testing::Test {
protected:
    // Starts the toolkit with these script lines (then the ESC tail).
    void start(const std::vector<std::string>& lines) {
        if (saved_host != nullptr) ScriptedToolkit::TearDown();
        static int serial = 0;
        script_path = scratch.file("script" + std::to_string(++serial) + ".txt");
        {
            std::ofstream out(script_path);
            for (const std::string& line : lines) out << line << "\n";
            out << "key ESC 8\n";
        }
        setenv("RUFELI_VIDEO", "headless", 1);
        setenv("RUFELI_SCRIPT", script_path.c_str(), 1);
        tick_clock = scripted_frozen_clock;
        toolkit_start(8, 16, 4);
        input_reset();
        mouse_report(640, 400, 0, 0);
        console_flush();
        saved_host = host;
        hooked = *host;
        scripted_inner_pump() = saved_host->pump;
        hooked.pump = scripted_pump;
        host = &hooked;
        beeps_at_start = headless_beep_count;
    }
    void TearDown() override {
        scripted_poll_hook() = nullptr;
        if (saved_host != nullptr) host = saved_host;
        saved_host = nullptr;
        toolkit_stop();
        console_flush();
        unsetenv("RUFELI_SCRIPT");
    }
    int beeps() const { return headless_beep_count - beeps_at_start; }
    // Runs at every poll, before the script's next step.
    void on_poll(std::function<void()> hook) { scripted_poll_hook() = std::move(hook); }

    ScratchDir scratch;
    std::filesystem::path script_path;
    HostBackend* saved_host = nullptr;
    HostBackend hooked{};
    int beeps_at_start = 0;
};

// The screen above the function-key label row (which dialogs set), or all of
// it, for before/after comparisons.
inline std::vector<uint8_t> screen_above_labels() {
    std::vector<uint8_t> all;
    for (int p = 0; p < PLANE_MAX; ++p)
        all.insert(all.end(), plane_bytes(p), plane_bytes(p) + 368 * PLANE_ROW_BYTES);
    return all;
}

inline std::vector<uint8_t> screen_bytes() {
    std::vector<uint8_t> all;
    for (int p = 0; p < PLANE_MAX; ++p) all.insert(all.end(), plane_bytes(p), plane_bytes(p) + PLANE_BYTES);
    return all;
}

// Fills a pixel rectangle (both corners included) with one colour.
inline void paint(int x1, int y1, int x2, int y2, int colour) {
    lio_line(x1, y1, x2, y2, colour, LIO_KIND_FILL, 0, 0, 0, nullptr);
}
