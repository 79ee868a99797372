// The headless script: each command taken when a poll finds nothing pending,
// clicks that move the pointer at one poll, press at the next and release at
// the one after, idle and sleep, refusals that
// name the line, the script going on after a toolkit restart, and the end of
// the script ending the program with status 3.
#include "test_input_fixture.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "../support/scratch_dir.h"
#include "../support/utf8.h"
#include "toolkit/toolkit.h"

namespace {

struct HeadlessTest : InputTest {
    void TearDown() override {
        unsetenv("RUFELI_SCRIPT");
        InputTest::TearDown();
    }
    // Writes the script and loads it; returns what open said.
    int load(const std::string& name, const std::string& text, std::string* why = nullptr) {
        std::string path = dir.file("script_" + name);
        std::ofstream(path, std::ios::binary) << text;
        setenv("RUFELI_SCRIPT", path.c_str(), 1);
        char reason[200] = "";
        int ok = host_headless.open(reason, sizeof reason);
        if (why != nullptr) *why = reason;
        return ok;
    }
    ScratchDir dir;
};

TEST_F(HeadlessTest, CommandsArriveOnePerPollAfterEarlierInputWasTaken) {
    KeyTable keys = key_table_default();
    key_fkey_slot(&keys, 2)[0] = 0x06;
    key_fkey_slot(&keys, 2)[1] = '1';
    console_set_keys(&keys);
    fkey_labels_active = true;
    ASSERT_EQ(load("polls",
                   "# a comment\n"
                   "\n"
                   "key RETURN 2\r\n"
                   "  text a"
                   "\xEF\xBD\xB1"
                   "  b\n"
                   "bytes 06 31 7f\n"
                   "click 100 50\n"
                   "idle 3\n"
                   "move 5 6\n"
                   "click 7 8 right\n"
                   "key CTRL-Z\n"
                   "key F2\n"
                   "key F3\n"
                   "key LEFT\n"),
              1);
    std::vector<int> events;
    for (int i = 0; i < 23; ++i) events.push_back(event_poll());
    EXPECT_EQ(events,
              (std::vector<int>{
                  0x0D,        0x0D,  // key RETURN 2
                  'a',         0xB1,
                  ' ',         ' ',
                  'b',                // text, spaces kept
                  EV_FKEY + 1, 0x7F,  // bytes
                  0,           EV_LEFT_PRESS,
                  0,  // click: move, press, release
                  0,           0,
                  0,  // idle 3
                  0,  // move
                  0,           EV_RIGHT_PRESS,
                  0,            // click right
                  0x1A,         // CTRL-Z
                  EV_FKEY + 1,  // F2 as defined
                  0,            // F3 undefined
                  0x1D,         // LEFT
              }));
    EXPECT_EQ(mouse_x, 7);
    EXPECT_EQ(mouse_y, 8);
}

TEST_F(HeadlessTest, EndOfTheScriptEndsTheProgramWithStatus3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(load("end", "key ESC\n"), 1);
    EXPECT_EXIT(
        {
            dir.remove();  // the child's own folder: the script is read already
            event_poll();
            event_poll();
        },
        ::testing::ExitedWithCode(3), "");
}

TEST_F(HeadlessTest, FaultyScriptsAreRefusedNamingTheLine) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"key ESC\nfly 1 2\n", "line 2: unknown command fly"},
        {"key PF1\n", "line 1: unknown key PF1"},
        {"key ESC 0\n", "line 1: bad count"},
        {"key ESC\nkey F1 2049\n", "line 2: bad count (1 to 2048)"},
        {"bytes 1FF\n", "line 1: bad byte 1FF"},
        {"move 641 0\n", "line 1: bad position"},
        {"click 1 2 middle\n", "line 1: bad button"},
        {"idle -1\n", "line 1: bad number"},
        {"key\n", "line 1: unknown command key"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(load("bad" + std::to_string(n++), c.text, &why), 0) << c.text;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    std::string why;
    unsetenv("RUFELI_SCRIPT");
    setenv("RUFELI_SCRIPT", "/nonexistent/orneka.script", 1);
    char reason[200] = "";
    EXPECT_EQ(host_headless.open(reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find("/nonexistent/orneka.script"), std::string::npos);
    setenv("RUFELI_SCRIPT", dir.path.c_str(), 1);
    EXPECT_EQ(host_headless.open(reason, sizeof reason), 0);
    EXPECT_NE(std::string(reason).find(dir.path.string() + " is a folder"), std::string::npos) << reason;
}

TEST_F(HeadlessTest, TheScriptGoesOnAfterTheToolkitRestarts) {
    ASSERT_EQ(load("restart", "text a\ntext b\n"), 1);
    EXPECT_EQ(event_poll(), 'a');
    toolkit_stop();
    toolkit_start(8, 16, 4);  // opens the backend again, same script
    EXPECT_EQ(event_poll(), 'b');
}

TEST_F(HeadlessTest, SleepHoldsBackTheNextCommand) {
    ASSERT_EQ(load("sleep", "sleep 100000\ntext a\n"), 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(event_poll(), EV_NONE);
    EXPECT_FALSE(console_ready());
}

TEST_F(HeadlessTest, WithAScriptTheCursorBlinksEveryFiftyPolls) {
    ASSERT_EQ(load("blink", "idle 1000\n"), 1);
    tick_install();
    cursor_show();
    std::vector<int> changes;
    bool shown = text_cursor.shown;
    for (int poll = 1; poll <= 150; ++poll) {
        event_poll();
        if (text_cursor.shown != shown) changes.push_back(poll);
        shown = text_cursor.shown;
    }
    cursor_hide();
    EXPECT_EQ(changes, (std::vector<int>{50, 100, 150}));
}

TEST_F(HeadlessTest, ShotAndTextDumpShowTheScreenAfterEarlierInput) {
    std::string png = dir.file("shot.png"), txt = dir.file("dump.txt");
    ASSERT_EQ(load("shot", "text AB\nshot " + png + "\ntext-dump " + txt + "\n"), 1);
    window_set_colors(&screen_window, 7, 0);
    window_set_cursor(&screen_window, 0, 0);
    // The program writes what it reads; the shot comes after both bytes.
    for (int i = 0; i < 4; ++i) {
        EventCode ev = event_poll();
        if (ev != EV_NONE) window_put_char(&screen_window, uint8_t(ev));
    }
    std::ifstream shot(png, std::ios::binary);
    std::string head(8, '\0');
    shot.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
    std::ifstream dump(txt, std::ios::binary);
    std::string first;
    std::getline(dump, first);
    EXPECT_EQ(first, "AB" + std::string(78, ' '));
    int lines = 1;
    for (std::string line; std::getline(dump, line);) ++lines;
    EXPECT_EQ(lines, 25);
}

}  // namespace
