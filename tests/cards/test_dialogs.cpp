// The shared dialogs through the headless script: message-box buttons by key
// and click, the choice dialogs and the layout choice, and the input-assist
// list fed from a configuration file.
#include "tests/support/scratch_dir.h"
#include "tests/toolkit/test_widgets_fixture.h"

#include <cstring>

#include "cards/dialogs.h"
#include "tests/support/utf8.h"
#include "toolkit/text_dump.h"

namespace fs = std::filesystem;

namespace {

using MessageBox = ScriptedToolkit;

// Screen pixel inside message-box button k of a box whose window is at (x, 100).
std::string click_button(int x, int k) { return "click " + std::to_string(x + 32 + 64 * k + 20) + " 170"; }

// The box hands back the mask of the highlighted button, or 0 when ESC closes it. LEFT on the
// first button stays there, so RETURN still gives MB_YES. ESC after RIGHT must not leak the
// highlighted MB_NO.
TEST_F(MessageBox, KeysChooseWithoutWrapping) {
    struct Case {
        std::vector<std::string> script;
        int result;
    };
    const Case cases[] = {
        {{"key RETURN"}, MB_YES},
        {{"key RIGHT", "key RETURN"}, MB_NO},
        {{"key RIGHT 3", "key RETURN"}, MB_NO},
        {{"key LEFT", "key RETURN"}, MB_YES},
        {{"key RIGHT", "key LEFT", "key RETURN"}, MB_YES},
        {{"key RIGHT", "key ESC"}, 0},
        {{"text a", "key F1", "click 5 5 right", "key RETURN"}, MB_YES},  // ignored, no beep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.front());
        start(c.script);
        // Taken after start and compared once the box has closed, which proves that the pixels
        // under the window were put back. The label row is left out because the box changes the
        // labels and does not restore them.
        auto before = screen_above_labels();
        EXPECT_EQ(message_box("確認", "よろしいですか？", MB_YES + MB_NO), c.result);
        EXPECT_EQ(beeps(), 0);
        EXPECT_EQ(window_stack, nullptr);
        EXPECT_EQ(screen_above_labels(), before);
        // Ends the run by hand so that the next case starts afresh. The framework calls it once
        // more after the last case, so it has to bear being called twice in a row.
        TearDown();
    }
}

TEST_F(MessageBox, GeometryButtonsAndHighlight) {
    // 40 bytes of text: 48 columns, x = 320 - 24 * 8 = 128.
    std::string text(40, 'x');
    int x = -1, cols = -1, y = -1;
    // One colour is added at each wait for an event. The two keys give two waits, so both vectors
    // must hold exactly two entries, the first taken before RIGHT and the second after it.
    std::vector<int> yes_space, after_label;
    start({"key RIGHT", "key RETURN"});
    on_poll([&] {
        if (window_stack == nullptr) return;
        x = window_stack->x;
        y = window_stack->y;
        cols = window_stack->cols;
        // Skips the 20 pixel rows above the text and three text rows of 16, then goes to mid-row:
        // 100 + 20 + 48 + 8 = 176.
        int row_y = y + 20 + 3 * 16 + 8;
        // A space is sampled because no glyph stroke can cover the pixel, so only the background
        // shows. Cell 6 gives x = 128 + 8 + 48 + 4 = 188.
        yes_space.push_back(pixel_colour(x + 8 + (4 + 2) * 8 + 4, row_y));    // "は  い": a space
        after_label.push_back(pixel_colour(x + 8 + (4 + 7) * 8 + 4, row_y));  // the spaces after it
    });
    EXPECT_EQ(message_box("T", text.c_str(), MB_YES + MB_NO), MB_NO);
    EXPECT_EQ(x, 128);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(cols, 49);                                 // 48 and the shadow's column
    EXPECT_EQ(yes_space, (std::vector<int>{7 ^ 6, 7}));  // highlighted, then not after the move
    EXPECT_EQ(after_label, (std::vector<int>{7, 7}));
    EXPECT_EQ(active_labels, &no_labels);  // never set back
}

// A click on a button that is not highlighted only moves the highlight; a click on the highlighted
// one confirms. The first button is highlighted from the start, so a single click there already
// answers MB_YES.
TEST_F(MessageBox, FirstClickSelectsSecondConfirms) {
    // Short text: w = 28, x = 320 - 14 * 8 = 208.
    const int x = 208;
    struct Case {
        std::vector<std::string> script;
        int result, beeps;
    };
    // Buttons are 64 pixels apart, so k = 1 is clicked at 208 + 32 + 64 + 20 = 324. With two
    // buttons, k = 2 gives 388, still inside the window but on no button: it beeps and leaves the
    // highlight alone, as does the click at (300, 300).
    const Case cases[] = {
        {{click_button(x, 1), "key ESC"}, 0, 0},
        {{click_button(x, 1), click_button(x, 1)}, MB_NO, 0},
        {{click_button(x, 1), "key RETURN"}, MB_NO, 0},
        {{click_button(x, 0)}, MB_YES, 0},
        {{click_button(x, 1), click_button(x, 0), "key RETURN"}, MB_YES, 0},
        {{click_button(x, 2), "click 300 300", "key RETURN"}, MB_YES, 2},  // outside the buttons
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.front() + " / " + c.script.back());
        start(c.script);
        EXPECT_EQ(message_box("T", "text", MB_YES | MB_NO), c.result);
        EXPECT_EQ(beeps(), c.beeps);
        TearDown();
    }
}

TEST_F(MessageBox, ButtonsInBitOrderAndPlaceAt) {
    int cols = -1, px = -1;
    std::string row;
    // Five moves over three buttons end on the last one, which is MB_OK although it is named first
    // in the call: the order comes from the mask, not from the argument.
    start({"key RIGHT 5", "key RETURN"});
    on_poll([&] {
        if (window_stack) {
            cols = window_stack->cols;
            px = window_stack->x;
            // The window's top is at 60, so its row 3 begins at pixel 60 + 20 + 48 = 128, which is
            // screen row 8. The first dump is kept, since the window is gone by the time the call
            // returns.
            if (row.empty()) row = text_dump_row((60 + 20 + 3 * 16) / 16);
        }
    });
    EXPECT_EQ(message_box_at(40, 60, "T", "t", MB_OK | MB_CANCEL | MB_RETRY), MB_OK);
    EXPECT_EQ(cols, 29);
    EXPECT_EQ(px, 40);
    // Bit order, six cells and two spaces each, from cell 4 of row 3: the
    // window's edge is screen column 5, its cell 4 column 10.
    const std::string expected = U8(u8"     ·    再試行  取  消  了  解  ");
    EXPECT_EQ(row.substr(0, expected.size()), expected);
    TearDown();
    // Without any move the first button answers, so this shows that MB_RETRY is placed before
    // MB_ABORT.
    start({"key RETURN"});
    EXPECT_EQ(message_box("T", "t", MB_ABORT | MB_RETRY), MB_RETRY);
}

// A failed window gives the same 0 as a cancelled dialog, so callers cannot tell the two apart.
// The output argument must stay as it was, here 7.
TEST_F(MessageBox, WindowThatCannotOpenAnswersZero) {
    start({});
    auto saved = window_mem_alloc;
    window_mem_alloc = [](size_t) -> void* { return nullptr; };
    EXPECT_EQ(message_box("T", "t", MB_OK), 0);
    int kind = 7;
    EXPECT_EQ(select_layout(&kind), 0);
    EXPECT_EQ(kind, 7);
    // The allocator hook is global, and later tests could open no window if it stayed replaced.
    // The checks above are EXPECT, not ASSERT, so this line is reached even when one of them
    // fails.
    window_mem_alloc = saved;
}

// ---------------------------------------------------------------------------
// The layout choice (window at 216, 100 after rounding; items on rows 1-4).

using LayoutChoice = ScriptedToolkit;

// Aims four pixels below the top of item n: item 3 begins at 100 + 20 + 48 = 168 and is clicked at
// 172.
std::string click_item(int n) { return "click 256 " + std::to_string(100 + 16 * n + 24); }

// The choice is written only when it is confirmed, by RETURN, f-9 or a click on the highlighted
// item. ESC, f-10 and the right button return 0 and leave kind at its starting -1, even after the
// highlight has moved.
TEST_F(LayoutChoice, KeysClicksAndBeeps) {
    struct Case {
        std::vector<std::string> script;
        int result, kind, beeps;
    };
    // Moving past either end is silent, while a click outside the items, a typed letter and TAB
    // each beep and change nothing. That makes three beeps in the last case.
    const Case cases[] = {
        {{"key RETURN"}, 1, LAYOUT_BY_PERSON, 0},
        {{"key DOWN", "key F9"}, 1, LAYOUT_BY_COMPANY, 0},
        {{"key DOWN 6", "key RETURN"}, 1, LAYOUT_TACK, 0},  // stays on the last
        {{"key UP", "key RETURN"}, 1, LAYOUT_BY_PERSON, 0},
        {{"key DOWN", "key ESC"}, 0, -1, 0},
        {{"key F10"}, 0, -1, 0},
        {{"click 256 170 right"}, 0, -1, 0},
        {{click_item(3), "key RETURN"}, 1, LAYOUT_ADDRESS_BOOK, 0},
        {{click_item(3), click_item(3)}, 1, LAYOUT_ADDRESS_BOOK, 0},
        {{click_item(1)}, 1, LAYOUT_BY_PERSON, 0},
        {{"click 600 300", "text a", "key TAB", "key RETURN"}, 1, LAYOUT_BY_PERSON, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.front());
        start(c.script);
        auto before = screen_above_labels();
        int kind = -1;
        EXPECT_EQ(select_layout(&kind), c.result);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(beeps(), c.beeps);
        // Unlike the message box, this dialog leaves its own label set active on return, whether
        // confirmed or cancelled.
        EXPECT_EQ(active_labels, &dialog_labels);
        EXPECT_EQ(screen_above_labels(), before);  // only the label row changed
        TearDown();
    }
}

TEST_F(LayoutChoice, HighlightFollowsTheChoice) {
    std::vector<int> seen;  // colour in the middle of row 1 and row 2 at each poll
    start({"key DOWN", "text a", "key RETURN"});
    on_poll([&] {
        // Packs both colours into one number, row 1 in the upper digit of base 16, so that one
        // comparison checks the pair: colours 1 and 7 give 23, and 7 and 1 give 113.
        seen.push_back(pixel_colour(216 + 8 + 140, 100 + 20 + 16 + 8) * 16 +
                       pixel_colour(216 + 8 + 140, 100 + 20 + 32 + 8));
    });
    int kind = -1;
    EXPECT_EQ(select_layout(&kind), 1);
    EXPECT_EQ(kind, LAYOUT_BY_COMPANY);
    // Must be an ASSERT, because the lines below index the first three entries.
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], 1 * 16 + 7);  // row 1 highlighted
    EXPECT_EQ(seen[1], 7 * 16 + 1);  // row 2 after DOWN
    EXPECT_EQ(seen[2], 7 * 16 + 1);  // a beep leaves the highlight in place
}

// ---------------------------------------------------------------------------
// Input assist from a configuration file.

class InputAssist : public ScriptedToolkit {
protected:
    void SetUp() override {
        // With an empty path the configuration file would be written to the current directory.
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        setenv("RUFELI_CFG", dir.c_str(), 1);
    }
    // Loops in the tests below call the base TearDown directly, since this one would also unset
    // RUFELI_CFG and the next case would no longer find its file.
    void TearDown() override {
        ScriptedToolkit::TearDown();
        unsetenv("RUFELI_CFG");
    }
    // Replaces the whole file. Binary mode keeps the line ends as given, and the temporary stream
    // closes at the end of the statement, so the text is on disk before a dialog reads it.
    void config(const std::string& text) { std::ofstream(dir / "rufeli.cfg", std::ios::binary) << text; }
    ScratchDir scratch;
    fs::path dir;
};

// The comment lines and CR LF ends are deliberate: an entry must come out as "dept15" with no CR
// attached, and the comment under the heading must not count as an entry.
std::string sixteen_departments() {
    std::string text = "# 部署の一覧\r\n[部署]\r\n# 先頭\r\n";
    for (int i = 1; i <= 16; ++i) text += "dept" + std::to_string(i) + "\r\n";
    return text;
}

TEST_F(InputAssist, OffersAtMostFifteenEntries) {
    config(sixteen_departments());
    start({"key DOWN 20", "key RETURN"});
    char buffer[32];
    // Filled with a visible byte so that a missing terminator would show up as trailing #
    // characters in the comparison.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(input_assist(3, buffer), 1);
    EXPECT_STREQ(buffer, "dept15");
    EXPECT_EQ(beeps(), 0);
    EXPECT_EQ(active_labels, &dialog_labels);
}

// The cut follows the field and not the list: 10 cells for field 3, 20 for field 4 and 18 for
// field 5. Five double-width characters fill the ten cells of field 3, so the sixth is dropped.
TEST_F(InputAssist, EntriesAreCutToTheFieldWidth) {
    config("[部署]\nABCDEFGHIJKLMNOP\n営業部第一課\n\n[役職]\n" + std::string(30, 'p') + "\n[職種]\n" +
           std::string(30, 'q') + "\n");
    struct Case {
        int field;
        std::vector<std::string> script;
        std::string expected;
    };
    const Case cases[] = {
        {3, {"key RETURN"}, "ABCDEFGHIJ"},
        {3, {"key DOWN", "key F9"}, "営業部第一"},
        {4, {"key RETURN"}, std::string(20, 'p')},
        {5, {"key RETURN"}, std::string(18, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        start(c.script);
        char buffer[32] = "";
        EXPECT_EQ(input_assist(c.field, buffer), 1);
        EXPECT_EQ(std::string(buffer), c.expected);
        ScriptedToolkit::TearDown();
    }
}

TEST_F(InputAssist, ClicksKeysAndCancel) {
    config("[部署]\n営業部\n総務部\n開発部\n\n経理部\n");  // the empty line ends the list
    // Window at (400, 50); entry k at dy = 36 + 16 (k - 1) from the top.
    struct Case {
        std::vector<std::string> script;
        int result;
        const char* chosen;
        int beeps;
    };
    // Entry 2 spans y = 102 to 117, so a click at 106 selects it. Three entries end at 133, which
    // puts 140 below the list, and x = 399 and 481 miss it on either side: three beeps.
    const Case cases[] = {
        {{"click 410 106", "key RETURN"}, 1, "総務部", 0},
        {{"click 410 106", "click 410 106"}, 1, "総務部", 0},
        {{"click 410 86"}, 1, "営業部", 0},
        {{"click 410 140", "click 481 90", "click 399 90", "key UP", "key RETURN"}, 1, "営業部", 3},
        {{"key DOWN 9", "key RETURN"}, 1, "開発部", 0},
        {{"key ESC"}, 0, "unchanged", 0},
        {{"key DOWN", "key F10"}, 0, "unchanged", 0},
        {{"click 410 90 right"}, 0, "unchanged", 0},
        {{"text x", "key RETURN"}, 1, "営業部", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.front());
        start(c.script);
        char buffer[32] = "unchanged";
        EXPECT_EQ(input_assist(3, buffer), c.result);
        EXPECT_STREQ(buffer, c.chosen);
        EXPECT_EQ(beeps(), c.beeps);
        EXPECT_EQ(window_stack, nullptr);
        ScriptedToolkit::TearDown();
    }
}

TEST_F(InputAssist, NothingToOfferOpensNoWindow) {
    struct Case {
        const char* config;  // null: no file
        int field;
    };
    // The first four cases have no entry under the heading: no file, another heading, an empty
    // line that ends the list at once, and only a comment. The last three have a filled list but a
    // field that offers none.
    const Case cases[] = {
        {nullptr, 3},
        {"[役職]\n課長\n", 3},
        {"[部署]\n\n営業部\n", 3},
        {"[部署]\n# のみ\n", 3},
        {"[部署]\n営業部\n", 0},
        {"[部署]\n営業部\n", 6},
        {"[部署]\n営業部\n", 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + (c.config ? c.config : "(no file)"));
        // Removes the previous case's file, which would otherwise still be there for a case
        // without one.
        fs::remove(dir / "rufeli.cfg");
        if (c.config) config(c.config);
        start({});
        // The whole screen is compared here, label row included, because with nothing to offer
        // even the labels must stay as they were.
        auto before = screen_bytes();
        const LabelSet* labels = active_labels;
        char buffer[32] = "unchanged";
        on_poll([] { ADD_FAILURE() << "no event may be waited for"; });
        EXPECT_EQ(input_assist(c.field, buffer), 0);
        EXPECT_STREQ(buffer, "unchanged");
        EXPECT_EQ(screen_bytes(), before);
        EXPECT_EQ(active_labels, labels);
        ScriptedToolkit::TearDown();
    }
}

TEST_F(InputAssist, PositionListAt100AndTheFileReadAfresh) {
    int x = -1;
    // Both rounds choose the second entry, but from different files. A list remembered from the
    // first round would give 課長 again in the second.
    for (const char* second : {"課長", "専務"}) {
        SCOPED_TRACE(second);
        config(std::string("[役職]\n") + (second == std::string("課長") ? "部長\n課長\n" : "社長\n専務\n"));
        // The window opens at 96 (x rounded down); clicks count from 100.
        start({"click 99 106", "click 100 106", "click 260 106"});
        on_poll([&] {
            if (window_stack) x = window_stack->x;
        });
        char buffer[32] = "";
        EXPECT_EQ(input_assist(4, buffer), 1);
        EXPECT_STREQ(buffer, second);
        EXPECT_EQ(x, 96);
        EXPECT_EQ(beeps(), 1);
    }
}

}  // namespace
