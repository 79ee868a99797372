// The card screens on a real card file in a temporary directory, with the
// toolkit started on the headless backend. Input comes from a list of steps
// of the test's own: each step runs when the program polls with nothing
// pending, so a check step sees the screen after all earlier input was
// handled, wherever the program waits (list, form, dialog). When the steps
// run out, ESC is pressed until the screen under test returns; a screen that
// never returns fails the test.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "cards/card_form.h"
#include "cards/card_record.h"
#include "engine/engine.h"
#include "tests/support/card_file_dir.h"
#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/host_headless.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

// A card given by the fields the tests care about (CP932 texts).
struct CardText {
    const char* name = "";
    const char* kana = "";
    const char* phone = "";
    const char* company = "";
    const char* address = "";
};

inline CardRecord make_card(const CardText& t) {
    CardRecord card;
    record_clear(card);
    card_field_set(card, CF_NAME, t.name);
    card_field_set(card, CF_KANA, t.kana);
    card_field_set(card, CF_TEL_MAIN, t.phone);
    card_field_set(card, CF_COMPANY1, t.company);
    card_field_set(card, CF_ADDRESS1, t.address);
    return card;
}

// The text of field f of a card image, bounded by the field.
inline std::string field_of(const CardRecord& card, CardField f) {
    return std::string(card_field(card, f), card_field_size(card, f));
}

class CardScreens : public ::testing::Test {
protected:
    using Step = std::function<void()>;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(card_file.open());
        dir = card_file.scratch.path;
        record_clear(card_buffer);
        record_clear(conditions);
        cascade_x = cascade_y = 0;
        setenv("RUFELI_VIDEO", "headless", 1);
        unsetenv("RUFELI_SCRIPT");
        unsetenv("RUFELI_CFG");
        tick_clock = [] { return uint64_t(0); };
        toolkit_start(8, 16, 4);
        set_current_colors(0, 7);
        strip_colour = 0;
        mouse_report(640, 400, 0, 0);
        console_flush();
        saved_host = host;
        hooked = *host;
        hooked.pump = [] { current->pump_step(); };
        host = &hooked;
        current = this;
        beeps_at_start = headless_beep_count;
    }

    void TearDown() override {
        EXPECT_TRUE(steps.empty()) << steps.size() << " steps never ran";
        host = saved_host;
        current = nullptr;
        toolkit_stop();
        console_flush();
        card_file.close();
    }

    void add(const CardText& t) {
        CardRecord card = make_card(t);
        tbl_append(card_table, card_bytes(card));
        tbl_flush(card_table);
    }

    // Steps of input and checks.
    void key(HostKey k, int count = 1) {
        for (int i = 0; i < count; ++i) steps.push_back([k] { console_push_key(k); });
    }
    void type(const char* utf8) {
        std::string text = utf8;
        steps.push_back([text] { console_push_utf8(text.c_str()); });
    }
    // The pointer moves first, then the button goes down for one poll.
    void click(int x, int y, bool right = false) {
        steps.push_back([x, y] { mouse_report(x, y, 0, 0); });
        steps.push_back([this, x, y, right] {
            mouse_report(x, y, !right, right);
            release_x = x;
            release_y = y;
            release_pending = true;
        });
    }
    void check(Step s) { steps.push_back(std::move(s)); }

    int beeps() const { return headless_beep_count - beeps_at_start; }

    // Colour of a pixel in the middle of a blank cell of list row r.
    static int list_row_colour(int row) { return pixel_colour(8 + 8 * 70 + 3, 16 + 16 * (row + 1) + 8); }
    // The list row highlighted (blue or its grey counterpart), 0 when none.
    static int highlighted_row() {
        int found = 0;
        for (int r = 1; r <= 19; ++r) {
            const int c = list_row_colour(r);
            if (c == 1 || c == 9) found = found == 0 ? r : -1;
        }
        return found;
    }

    CardFileDir card_file;
    std::filesystem::path dir;
    std::deque<Step> steps;
    int escapes = 0;

private:
    void pump_step() {
        if (release_pending) {
            release_pending = false;
            mouse_report(release_x, release_y, 0, 0);
            return;
        }
        if (console_ready()) return;
        if (!steps.empty()) {
            Step s = std::move(steps.front());
            steps.pop_front();
            s();
            return;
        }
        if (++escapes > 40) {
            ADD_FAILURE() << "the screen did not return";
            host = saved_host;
            toolkit_stop();
            std::abort();
        }
        console_push_key(HK_ESC);
    }

    static inline CardScreens* current = nullptr;
    HostBackend* saved_host = nullptr;
    HostBackend hooked{};
    bool release_pending = false;
    int release_x = 0, release_y = 0;
    int beeps_at_start = 0;
};
