// Widgets on the planes and through the headless script: text output at
// cells, invert_cells, the function-key labels with their key definitions and
// hot areas, and the input field in its modes with real console bytes.
#include "test_widgets_fixture.h"

#include <sys/wait.h>

#include <cstring>

#include "tests/support/utf8.h"
#include "toolkit/toolkit.h"

namespace {

using Widgets = ScriptedToolkit;

std::string field_text(const char* buffer, int len) { return std::string(buffer, static_cast<size_t>(len)); }

// The limit counts bytes, not characters. A lead byte left in put_char_pending would join the next
// byte printed, whatever the window, so the cursor position alone does not show that the cut was
// right.
TEST_F(Widgets, PrintBytesNeverCutsACharacterInHalf) {
    start({});
    print_bytes_at(&screen_window, 0, 0, "ab山", 3);  // index 2 is a lead byte: two bytes shown
    EXPECT_EQ(screen_window.cur_x, 2 * 8);
    EXPECT_EQ(put_char_pending, 0);
    print_bytes_at(&screen_window, 0, 1, "ab山", 4);
    EXPECT_EQ(screen_window.cur_x, 4 * 8);
    print_bytes_at(&screen_window, 0, 2, "山田", 3);  // index 2 is the lead of 田
    EXPECT_EQ(screen_window.cur_x, 2 * 8);
    EXPECT_EQ(put_char_pending, 0);
}

TEST_F(Widgets, FormattedTextIsCutAt81Bytes) {
    start({});
    std::string huge(2000, 'x');
    print_format_at(&screen_window, 0, 0, "%s%d", huge.c_str(), 42);
    EXPECT_EQ(screen_window.cur_x, PRINT_FORMAT_MAX * 8);
    print_format_at(&screen_window, 0, 1, "%05d|%s", 7, "ok");
    EXPECT_EQ(screen_window.cur_x, 8 * 8);
    // Cut inside a character: its first byte is neither shown nor left pending.
    std::string cut = std::string(80, 'a') + "山田";
    // The 80 letters take indexes 0 to 79, so the 81st and last byte kept is the lead of 山. It is
    // dropped and the cursor stops at 640.
    print_format_at(&screen_window, 0, 2, "%s", cut.c_str());
    EXPECT_EQ(screen_window.cur_x, 80 * 8);
    EXPECT_EQ(put_char_pending, 0);
}

TEST_F(Widgets, InvertCellsHitsExactlyTheCellsInTheMaskedPlanes) {
    start({});
    Window* w = window_open(80, 40, 20, 5, 8, 16, 20, 1);
    ASSERT_NE(w, nullptr);
    auto before = screen_bytes();
    invert_cells(w, 2, 1, 3, 6);
    // Row 1 starts at y = 40 + 20 + 16 = 76, below the title, and column 2 is byte 10 + 2 + 1 = 13
    // of that line, the last 1 being the left margin cell.
    int first = (40 + 20 + 16) * PLANE_ROW_BYTES + 80 / 8 + 2 + 1;
    auto after = screen_bytes();
    for (int p = 0; p < PLANE_MAX; ++p)
        for (int off = 0; off < PLANE_BYTES; ++off) {
            // A negative rel has to be ruled out on its own: C++ division rounds toward zero, so
            // rel = -1 gives quotient 0 and remainder -1, and both would pass the upper limits.
            int rel = off - first;
            bool inside =
                (p == 1 || p == 2) && rel >= 0 && rel / PLANE_ROW_BYTES < 16 && rel % PLANE_ROW_BYTES < 3;
            uint8_t want = inside ? static_cast<uint8_t>(before[p * PLANE_BYTES + off] ^ 0xFF)
                                  : before[p * PLANE_BYTES + off];
            ASSERT_EQ(after[p * PLANE_BYTES + off], want) << "plane " << p << " offset " << off;
        }
    // The inversion is an XOR, so a second call with the same arguments undoes the first without a
    // saved copy.
    invert_cells(w, 2, 1, 3, 6);
    EXPECT_EQ(screen_bytes(), before);
    invert_cells(w, 0, 0, 4, 0);
    EXPECT_EQ(screen_bytes(), before);
    window_close(w);

    // The screen window gets the one-cell offset too.
    invert_cells(&screen_window, 0, 0, 1, 1);
    // Cell 0 is pixels 8 to 15 here, while printed text in column 0 of the same window begins at
    // pixel 0.
    EXPECT_EQ(pixel_colour(8, 0), 1);
    EXPECT_EQ(pixel_colour(7, 0), 0);
    EXPECT_EQ(pixel_colour(16, 15), 0);
    // Cells off the screen are left alone, nothing is written outside the planes.
    invert_cells(&screen_window, 78, 24, 10, 15);
    // Column 78 with the offset is byte 79, the last of a line, so one of the ten cells asked for
    // above is on the screen and its corner pixel becomes 15. In this call both column and row are
    // outside.
    invert_cells(&screen_window, -5, 30, 3, 15);
    EXPECT_EQ(pixel_colour(639, 399), 15);
}

TEST_F(Widgets, BoxesAndTablesUseCellCornersWithTheLeftMargin) {
    start({});
    Window* w = window_open(80, 40, 20, 5, 8, 16, 20, 0);
    ASSERT_NE(w, nullptr);
    // Cell corner (c, r) is pixel (80 + 8 (c + 1), 40 + 20 + 16 r).
    const BoxItem boxes[] = {
        {BOX_OUTLINE, 0, 1, 3, 2},
        {BOX_LINE, 5, 0, 5, 3},
        {BOX_FILLED, 10, 1, 12, 2},
        {BOX_END, 9, 9, 9, 9},
    };
    draw_boxes(w, boxes, 4);
    struct Px {
        int x, y, colour;
    };
    // Both end points are drawn: the outline from corner (0, 1) to (3, 2) covers x 88 to 112,
    // which is 25 pixels and not 24. The zeros are its inside and the pixels just past an edge.
    const Px pixels[] = {
        {88, 76, 4},  {112, 76, 4},  {88, 92, 4},  {112, 92, 4}, {100, 84, 0}, {87, 76, 0},  {113, 76, 0},
        {128, 60, 4}, {128, 108, 4}, {129, 80, 0}, {168, 76, 4}, {180, 84, 4}, {184, 92, 4}, {185, 84, 0},
    };
    for (const Px& p : pixels) EXPECT_EQ(pixel_colour(p.x, p.y), p.colour) << p.x << "," << p.y;

    // The entry with a null text ends the table. Neither its position nor the item after it has an
    // effect, as the cursor still stands behind the c.
    const TextItem items[] = {{2, 3, "ab"}, {0, 4, "c"}, {9, 9, nullptr}, {1, 1, "never"}};
    print_table(w, items);
    EXPECT_EQ(current_window, w);
    EXPECT_EQ(w->cur_x, 80 + 8 * 2);  // after "c" at column 0 of row 4
    EXPECT_EQ(w->cur_y, 40 + 20 + 16 * 4);
    window_close(w);
}

TEST_F(Widgets, LabelsDefineTheirKeysAndHotAreas) {
    start({});
    const LabelSet labels = {" 新規 ", nullptr, nullptr, nullptr,  nullptr,
                             nullptr,  nullptr, nullptr, " 確定 ", "取消し"};
    set_fkey_labels(&labels);
    EXPECT_TRUE(fkey_labels_active);
    EXPECT_EQ(active_labels, &labels);
    EXPECT_EQ(fkey_areas_active, 3);
    // A labelled key sends 06h and a digit counted from zero, so F1 gives '0' and F10 gives '9',
    // while the slot numbers start at 1. A key without a label has an empty definition.
    const uint8_t f1[] = {0x06, '0', 0}, f9[] = {0x06, '8', 0}, f10[] = {0x06, '9', 0};
    EXPECT_EQ(std::memcmp(key_fkey_slot(&toolkit_keys, 1), f1, 3), 0);
    EXPECT_EQ(key_fkey_slot(&toolkit_keys, 2)[0], 0);
    EXPECT_EQ(std::memcmp(key_fkey_slot(&toolkit_keys, 9), f9, 3), 0);
    EXPECT_EQ(std::memcmp(key_fkey_slot(&toolkit_keys, 10), f10, 3), 0);

    ASSERT_NE(hot_tables, nullptr);
    EXPECT_EQ(hot_tables->window, &screen_window);
    EXPECT_EQ(hot_tables->mask, 7 ^ 6);
    // The areas are packed without gaps: F9 is entry 1, but its code carries 8, its index among
    // the labels. A width of 0 ends the list. Column 3 means pixel 32, because of the one-cell
    // offset.
    const HotArea* a = hot_tables->areas;
    EXPECT_EQ(a[0].col, 3);
    EXPECT_EQ(a[0].row, LABEL_ROW);
    EXPECT_EQ(a[0].width, 6);
    EXPECT_EQ(a[0].code, EV_FKEY);
    EXPECT_EQ(a[1].col, 62);
    EXPECT_EQ(a[1].code, EV_FKEY + 8);
    EXPECT_EQ(a[2].code, EV_FKEY + 9);
    EXPECT_EQ(a[3].width, 0);

    // Label text black on white in its six cells; unlabelled slots white.
    EXPECT_EQ(pixel_colour(4 * 8, 368), 7);
    EXPECT_EQ(pixel_colour(11 * 8 + 20, 375), 7);
    EXPECT_EQ(pixel_colour(3 * 8 + 7, 375), 0);  // between slots: untouched

    // Setting labels again replaces the registration instead of adding one.
    set_fkey_labels(&labels);
    int nodes = 0;
    for (HotTable* t = hot_tables; t != nullptr; t = t->next) nodes += t->areas == a;
    EXPECT_EQ(nodes, 1);

    // The list is emptied in place by a width of 0 in its first entry, so the array behind a has
    // to outlive the labels.
    set_fkey_labels(nullptr);
    EXPECT_FALSE(fkey_labels_active);
    EXPECT_EQ(a[0].width, 0);
}

TEST_F(Widgets, LabelWhoseSixthByteIsALeadShowsFiveBytes) {
    start({});
    // Colour 5 is neither of the label colours, so a sixth cell that was skipped can be told from
    // one painted white or black.
    paint(0, 368, 639, 383, 5);
    const char label[] = "abcde\x88\xA3";  // the sixth byte starts a character
    const LabelSet labels = {label};
    set_fkey_labels(&labels);
    EXPECT_EQ(pixel_colour(4 * 8 + 4 * 8, 368), 7);  // fifth cell written
    for (int x = 9 * 8; x < 10 * 8; ++x)
        for (int y = 368; y < 384; ++y) ASSERT_EQ(pixel_colour(x, y), 5);  // sixth cell as it was
    EXPECT_EQ(put_char_pending, 0);
}

// ---------------------------------------------------------------------------
// The input field, driven by script lines.

struct FieldCase {
    const char* name;
    const char* initial;  // padded with spaces to len
    int len;
    int flags;
    // Script text is UTF-8 and reaches the field as CP932; the initial and expected strings are
    // CP932 already.
    std::vector<std::string> script;
    const char* expected;  // padded with spaces to len
    EventCode result;
    // A refused double-byte character counts as one beep, not two.
    int beeps;
};

std::string padded(const char* text, int len) {
    std::string s(text);
    s.resize(static_cast<size_t>(len), ' ');
    return s;
}

// Without S, LEFT at position 0 and RIGHT at the last position end the edit and are returned as
// its result; with S the edit goes on.
const int K = FIELD_KANJI, S = FIELD_STAY;

// The buffer must not keep half a character. In 山田 an a typed over the first lead byte leaves a
// trail without its lead, which becomes a space: a, space, 田. 川 typed over a山b takes bytes 0 and
// 1, so byte 2 is the orphan and turns blank.
TEST_F(Widgets, EditFieldCases) {
    // Positions are byte indexes, and RIGHT steps over both bytes of a kanji. In abcdefgh漢 eight
    // steps reach index 8 and the ninth goes to 10, which is len: typing there beeps, DEL does
    // nothing and BS removes the character. LEFT from 10 returns to 8. With digits only, 1-2.3a４
    // keeps 123 and beeps for the hyphen, the point, the a and the full-width digit.
    const FieldCase cases[] = {
        {"type kanji as UTF-8", "", 10, K, {"text " + U8s(u8"山田a")}, "山田a", KEY_RETURN, 0},
        {"BS after double-byte removes it",
         "山田x",
         10,
         K | S,
         {"key RIGHT 2", "key BS"},
         "山x",
         KEY_RETURN,
         0},
        {"overwrite of a lead byte pads its orphan", "山田", 10, K, {"text a"}, "a 田", KEY_RETURN, 0},
        {"double-byte over single then lead pads",
         "a山b",
         10,
         K,
         {"text " + U8s(u8"川")},
         "川 b",
         KEY_RETURN,
         0},
        {"insert refused when full", "abcdefghij", 10, K, {"key INS", "text x"}, "abcdefghij", KEY_RETURN, 1},
        {"insert shifts right",
         "abc",
         10,
         K,
         {"key RIGHT", "key INS", "text " + U8s(u8"漢") + "Z"},
         "a漢Zbc",
         KEY_RETURN,
         0},
        {"overwrite at pos 9: single fits",
         "abcdefghij",
         10,
         K | S,
         {"key RIGHT 9", "text x"},
         "abcdefghix",
         KEY_RETURN,
         0},
        {"overwrite at pos 9: double beeps",
         "abcdefghij",
         10,
         K | S,
         {"key RIGHT 9", "text " + U8s(u8"漢")},
         "abcdefghij",
         KEY_RETURN,
         1},
        {"right onto final double-byte: pos = len",
         "abcdefgh漢",
         10,
         K | S,
         {"key RIGHT 9", "text x", "key DEL", "key BS"},
         "abcdefgh",
         KEY_RETURN,
         1},
        {"left from pos = len lands on the lead",
         "abcdefgh漢",
         10,
         K | S,
         {"key RIGHT 9", "key LEFT", "text y"},
         "abcdefghy",
         KEY_RETURN,
         0},
        {"right at the last position ends", "ab", 2, K, {"key RIGHT", "key RIGHT"}, "ab", KEY_RIGHT, 0},
        {"left at pos 0 ends", "ab", 4, K, {"key LEFT"}, "ab", KEY_LEFT, 0},
        {"edges stay with FIELD_STAY",
         "ab",
         2,
         K | S,
         {"key LEFT", "key RIGHT 3", "text z"},
         "az",
         KEY_RETURN,
         0},
        {"digits only", "", 6, FIELD_DIGITS, {"text 1-2.3a" + U8s(u8"４")}, "123", KEY_RETURN, 4},
        {"no kanji field refuses double-byte and controls",
         "",
         6,
         0,
         {"text " + U8s(u8"漢") + "b", "key TAB"},
         "b",
         KEY_RETURN,
         2},
        {"kanji field takes control codes", "", 4, K, {"key TAB"}, "\t", KEY_RETURN, 0},
        {"DEL on a lead byte removes the character",
         "a漢b",
         6,
         K,
         {"key RIGHT", "key DEL"},
         "ab",
         KEY_RETURN,
         0},
        {"HOME clears, SHIFT-HOME goes to the start",
         "abc",
         5,
         K | S,
         {"key HOME", "text xy", "key SHIFT-HOME", "text z"},
         "zy",
         KEY_RETURN,
         0},
        {"clear flag blanks the buffer first", "zzzz", 4, K | FIELD_CLEAR, {"text q"}, "q", KEY_RETURN, 0},
        {"click ends with the buffer as edited",
         "",
         6,
         K,
         {"text ab", "click 10 10"},
         "ab",
         EV_LEFT_PRESS,
         0},
        {"right click ends too", "", 6, K, {"text c", "click 10 10 right"}, "c", EV_RIGHT_PRESS, 0},
        {"ESC, up and down end the edit", "", 4, K, {"key UP"}, "", KEY_UP, 0},
        {"lone lead byte is refused", "", 4, K, {"bytes 88", "idle 1", "text a"}, "a", KEY_RETURN, 1},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> script = c.script;
        // Ends the edits that are still open; where a click or an arrow has ended one earlier, it
        // stays unused.
        script.push_back("key RETURN");
        start(script);
        Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
        ASSERT_NE(w, nullptr);
        std::string buffer = padded(c.initial, c.len);
        buffer.push_back('#');  // guard byte: only FIELD_TERMINATE may touch it
        EventCode ev = edit_field(w, buffer.data(), 2, 1, c.len, c.flags);
        EXPECT_EQ(ev, c.result);
        EXPECT_EQ(field_text(buffer.data(), c.len), padded(c.expected, c.len));
        EXPECT_EQ(buffer[static_cast<size_t>(c.len)], '#');
        EXPECT_EQ(beeps(), c.beeps);
        // Insert mode and a kanji under the cursor change the cursor's shape, and the field has to
        // hand it back in its plain form.
        EXPECT_EQ(text_cursor.top_line, 0);
        EXPECT_FALSE(text_cursor.wide);
        window_close(w);
        // The next case needs a toolkit started on its own script. The test framework calls
        // TearDown once more after the last case, so it has to bear a second call.
        TearDown();
    }
}

TEST_F(Widgets, EditFieldShowsWhatItStores) {
    // The field's cells show the buffer after overwrite with padding.
    start({"text " + U8s(u8"漢"), "key RETURN"});
    Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
    ASSERT_NE(w, nullptr);
    window_set_colors(w, 0, 7);
    print_bytes_at(w, 0, 0, "a山b     ", 8);
    std::vector<uint8_t> typed;
    {
        char buffer[9] = "a山b    ";
        // FIELD_TERMINATE writes a zero behind the field, so the buffer needs len + 1 bytes, nine
        // here.
        edit_field(w, buffer, 0, 0, 8, FIELD_KANJI | FIELD_TERMINATE);
        EXPECT_STREQ(buffer, "漢 b    ");
        typed = screen_bytes();
    }
    // Printing the result over the field must change no pixel. Had the padding space been stored
    // but not drawn, the right half of 山 would still stand in the third cell and the screens would
    // differ.
    print_bytes_at(w, 0, 0, "漢 b    ", 8);
    EXPECT_EQ(screen_bytes(), typed);
    window_close(w);
}

TEST_F(Widgets, EditFieldWideCursorOnLeadAndInsertShape) {
    std::vector<std::pair<bool, int>> seen;
    start({"key RIGHT", "key INS", "key RETURN"});
    // Set after start, because a restart clears the hook. It refers to a local, which is gone by
    // TearDown; that drops the hook before it stops the toolkit.
    on_poll([&] { seen.emplace_back(text_cursor.wide, text_cursor.top_line); });
    Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
    char buffer[] = "a漢  ";
    edit_field(w, buffer, 0, 0, 5, FIELD_KANJI | FIELD_STAY);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), std::make_pair(false, 0));
    // The hook runs before the script's next step, so the last poll shows the state after RIGHT
    // and INS: wide on the lead byte of 漢, with the top line at 8 for insert mode.
    EXPECT_EQ(seen.back(), std::make_pair(true, 8));
    window_close(w);
}

TEST_F(Widgets, BottomStripWhileAKanjiFieldIsEdited) {
    int strip_pixel = -1;
    start({"key RETURN"});
    // Colour 3 on the bottom line makes both outcomes visible: the strip shows as 1, and with a
    // strip_colour of -1 the 3 stays.
    paint(0, 384, 639, 399, 3);
    strip_colour = 1;
    on_poll([&] {
        if (strip_pixel < 0) strip_pixel = pixel_colour(320, 392);
    });
    Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
    char buffer[] = "    ";
    auto before = screen_bytes();
    edit_field(w, buffer, 0, 0, 4, FIELD_KANJI);
    EXPECT_EQ(strip_pixel, 1);
    EXPECT_EQ(screen_bytes(), before);  // the strip's window gave the bottom line back
    window_close(w);

    strip_pixel = -1;
    TearDown();
    start({"key RETURN"});
    paint(0, 384, 639, 399, 3);
    strip_colour = -1;
    on_poll([&] {
        if (strip_pixel < 0) strip_pixel = pixel_colour(320, 392);
    });
    Window* v = window_open(80, 80, 30, 3, 8, 16, 20, 1);
    edit_field(v, buffer, 0, 0, 4, FIELD_KANJI);
    EXPECT_EQ(strip_pixel, 3);
    // strip_colour is a global that outlives the test, so it must not be left at -1 for the tests
    // that follow.
    strip_colour = 1;
    window_close(v);
}

TEST_F(Widgets, FunctionKeyAndLabelClickEndTheEditAlike) {
    const LabelSet labels = {nullptr, nullptr, nullptr, nullptr,  nullptr,
                             nullptr, nullptr, nullptr, " 確定 ", nullptr};
    // The click falls in the slot of F9: column 62 plus the offset is byte 63, so the label covers
    // x 504 to 551, and y = 375 lies between 368 and 383.
    for (const char* line : {"key F9", "click 520 375"}) {
        SCOPED_TRACE(line);
        start({line, "key RETURN"});
        set_fkey_labels(&labels);
        Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
        char buffer[] = "    ";
        EXPECT_EQ(edit_field(w, buffer, 0, 0, 4, FIELD_KANJI), EV_FKEY + 8);
        window_close(w);
        TearDown();
    }
    start({"key F2", "key RETURN"});  // a key without label gives nothing
    set_fkey_labels(&labels);
    Window* w = window_open(80, 80, 30, 3, 8, 16, 20, 1);
    char buffer[] = "    ";
    EXPECT_EQ(edit_field(w, buffer, 0, 0, 4, FIELD_KANJI), KEY_RETURN);
    window_close(w);
}

// ---------------------------------------------------------------------------
// The fatal end, in a child process of its own.

TEST(FatalExit, StopsTheToolkitWritesOneLineAndExitsWithOne) {
    int out[2], probe[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(probe), 0);
    // Text still in the stdio buffer would be copied by fork and written into the pipe when the
    // child exits.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(probe[0]);
        static int probe_fd = probe[1];
        setenv("RUFELI_VIDEO", "headless", 1);
        unsetenv("RUFELI_SCRIPT");
        toolkit_start(8, 16, 4);
        // Exit handlers run in reverse order of registration. This one comes after toolkit_start
        // and so runs before any that the start registered; an s therefore means that fatal_exit
        // itself had stopped the toolkit.
        std::atexit([] {
            char state = toolkit_started ? 'S' : 's';
            (void)!write(probe_fd, &state, 1);
        });
        fatal_exit("SYSTEM ERROR! (7)");
    }
    // The parent must give up its write ends, or the read loop below would not see the end of the
    // data after the child has gone.
    close(out[1]);
    close(probe[1]);
    std::string output;
    char buf[256];
    // The pipe is emptied before waitpid, since a child blocked on a full pipe would not exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<size_t>(n));
    char state = 0;
    EXPECT_EQ(read(probe[0], &state, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(out[0]);
    close(probe[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output, "SYSTEM ERROR! (7)\n");
    EXPECT_EQ(state, 's');  // the toolkit was stopped before the end
}

}  // namespace
