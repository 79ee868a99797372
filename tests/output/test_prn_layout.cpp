// The printer stream read back as pages: where text lands for the commands
// the reports send (margin, tab stops, pitch, CR, LF, FF, half and full
// width), ruled-line pieces joined into boxes, and streams that are not what
// the reports send (unknown and cut-off sequences, runaway columns).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "output/prn_layout.h"

namespace {

// Looks at the caller's bytes without copying them and passes their length along, so zero bytes
// inside a stream are read like others.
PrnLayout read(std::string_view bytes) {
    return prn_layout_read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

struct Placed {
    // When false, x and y are zero and mean nothing, so callers check this first.
    bool found;
    int32_t x, y;
};

// Where the first character c of the first page is printed.
Placed place_of(const PrnLayout& layout, char c) {
    if (layout.pages.empty()) return {false, 0, 0};
    const PrnPage& page = layout.pages[0];
    // Walks each run cell by cell, because a run stores just the x of its first character. For a
    // run of 亜 and X starting at 0, the first step adds a full width and skips two bytes, so X is
    // found at PRN_FULL_WIDTH.
    for (const PrnText& t : page.texts) {
        int32_t x = t.x;
        for (uint32_t i = 0; i < t.length;) {
            // char may be signed, and a lead byte such as 0x88 would then turn negative before its
            // width is looked up.
            const auto b = static_cast<uint8_t>(page.text_bytes[t.offset + i]);
            if (b == static_cast<uint8_t>(c)) return {true, x, t.y};
            x += prn_char_width(b);
            // The trail byte is stepped over, not compared: in CP932 it can have the value of an
            // ASCII letter, X among them, and would give a false match.
            i += prn_char_width(b) == PRN_FULL_WIDTH ? 2 : 1;
        }
    }
    return {false, 0, 0};
}

constexpr int32_t TOP = PRN_TOP_OF_FORM;
// The line height until a stream sets its own with ESC T.
constexpr int32_t LINE = PRN_PITCH_DEFAULT;
// Margins and tab stops count in this unit, while characters advance by PRN_HALF_WIDTH or
// PRN_FULL_WIDTH. The expected values below mix the two on purpose.
constexpr int32_t COL = PRN_COLUMN;

struct PlaceCase {
    const char* what;
    std::string stream;
    // The expected position of the X in the stream, in layout units from the form's upper left
    // corner.
    int32_t x, y;
};

TEST(PrnLayout, TextLandsWhereTheCommandsPutIt) {
    // Stops count from the margin: margin 5 and stop 2 put X at column 7. A stop already passed
    // does not move the carriage, and one left of the margin is pulled back to it. LF straight
    // after text stays on the line, so AB, LF, X puts X two half widths in, but after CR or on an
    // empty line it feeds. With one digit ESC T is dropped and the 5 takes a cell. A stop list
    // without its closing period leaves the earlier stops in force.
    const std::vector<PlaceCase> cases = {
        {"plain", "X", 0, TOP},
        {"left margin in columns", "\x1bL005X", 5 * COL, TOP},
        {"tab stop from the margin", "\x1bL005\x1b(002.\tX", 7 * COL, TOP},
        {"second of two stops", "\x1b(005,020.\tA\tX", 20 * COL, TOP},
        {"a new list replaces the stops", "\x1b(030.\x1b(010.\tX", 10 * COL, TOP},
        {"no stop right of the position", "\x1b(002.ABCD\tX", 4 * PRN_HALF_WIDTH, TOP},
        {"a text ending on the stop", "\x1b(006.ABCDEFGH\tX", 6 * COL, TOP},
        {"negative stop is the margin", "\x1bL002\x1b(-05.ABC\r\tX", 2 * COL, TOP},
        {"full width is two half widths", "亜X", PRN_FULL_WIDTH, TOP},
        {"half-width katakana", "\xb1X", PRN_HALF_WIDTH, TOP},
        {"ideographic space advances", "　X", PRN_FULL_WIDTH, TOP},
        {"CR returns to the margin", "\x1bL003ABC\rX", 3 * COL, TOP},
        {"LF after text only ends it", "AB\nX", 2 * PRN_HALF_WIDTH, TOP},
        {"CR LF feeds a line", "AB\r\nX", 0, TOP + LINE},
        {"LF on an empty line feeds", "\n\nX", 0, TOP + 2 * LINE},
        {"pitch nn/120 inch", "\x1bT17\r\n\r\nX", 0, TOP + 2 * 17 * PRN_PITCH_UNIT},
        {"reset clears margin and stops",
         "\x1bL005\x1b(009.\x1b"
         "c1\tX",
         0, TOP},
        {"ESC > and ESC ] show nothing", "\x1b>\x1b]X", 0, TOP},
        {"unknown ESC takes one byte", "\x1bZX", 0, TOP},
        {"control and unused bytes skipped", "\x01\x7f\x80\xa0\xfdX", 0, TOP},
        {"lead byte without trail dropped", "\x88\rX", 0, TOP},
        {"pitch with one digit ignored", "\x1bT5X", PRN_HALF_WIDTH, TOP},
        {"malformed stop list sets nothing", "\x1b(004.\x1b(012\tX", 4 * COL, TOP},
    };
    for (const auto& c : cases) {
        const Placed p = place_of(read(c.stream), 'X');
        // Ends the test at once, since the coordinates of a character that was not found would
        // only mislead.
        ASSERT_TRUE(p.found) << c.what;
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

TEST(PrnLayout, PagesEndAtFormFeedAndAtTheFormsEnd) {
    EXPECT_EQ(read("").pages.size(), 0u);
    // Commands that print nothing open no page, so a job of nothing but set-up has none.
    EXPECT_EQ(read("\x1b"
                   "c1\x1b>\x1bT17\x1bL005\x1b"
                   "c1")
                  .pages.size(),
              0u);
    // The reset sent after the last form feed must not add an empty page at the end of a report.
    EXPECT_EQ(read("A\r\x0c\x1b"
                   "c1")
                  .pages.size(),
              1u);
    // Text still counts as a page when the stream ends without a form feed.
    EXPECT_EQ(read("A\x0c"
                   "B")
                  .pages.size(),
              2u);
    EXPECT_EQ(read("\x0c\x0c").pages.size(), 2u);  // the printer feeds blank forms too
    EXPECT_EQ(read("A\x0c\n\n\x0c").pages.size(), 2u);

    // Line feeds past the end of the form go on on the next form.
    const int32_t lines = (PRN_FORM_LENGTH - TOP) / LINE;
    std::string stream = "A";
    // lines is how many feeds still fit below the first line, so one more is the first to cross
    // the end of the form.
    for (int32_t i = 0; i < lines + 1; ++i) stream += "\r\n";
    stream += "B";
    const PrnLayout layout = read(stream);
    ASSERT_EQ(layout.pages.size(), 2u);
    ASSERT_EQ(layout.pages[1].texts.size(), 1u);
    // The distance past the edge is carried over: B's y is measured from the second form's upper
    // edge and is not moved down to TOP.
    EXPECT_EQ(layout.pages[1].texts[0].y, TOP + (lines + 1) * LINE - PRN_FORM_LENGTH);
}

TEST(PrnLayout, TextRunsHoldTheBytesSideBySide) {
    // AB and 亜 share a line with a blank between them, CD is reached by a tab, and EF follows on
    // the next line, which makes four runs.
    const PrnLayout layout = read("\x1b(004.AB 亜\tCD\r\nEF");
    ASSERT_EQ(layout.pages.size(), 1u);
    const PrnPage& page = layout.pages[0];
    ASSERT_EQ(page.texts.size(), 4u);  // the space breaks the run
    // Runs hold no text of their own. Each is an offset and a length into the bytes shared by its
    // page.
    auto text = [&](size_t i) { return page.text_bytes.substr(page.texts[i].offset, page.texts[i].length); };
    EXPECT_EQ(text(0), "AB");
    EXPECT_EQ(text(1), "亜");
    // The blank is not stored but still takes its cell: two for AB and one for the blank make
    // three half widths.
    EXPECT_EQ(page.texts[1].x, 3 * PRN_HALF_WIDTH);
    EXPECT_EQ(text(2), "CD");
    EXPECT_EQ(page.texts[2].x, 4 * COL);
    EXPECT_EQ(text(3), "EF");
    EXPECT_EQ(page.texts[3].y, TOP + LINE);
    EXPECT_EQ(layout.left, 0);
    // The right edge is the furthest end on any line, here CD's on the first; EF ends further left
    // and does not pull it back.
    EXPECT_EQ(layout.right, 4 * COL + 2 * PRN_HALF_WIDTH);
}

// The NEC ruled-line characters (CP932 has no form for them).
#define HEAVY_DOWN_RIGHT "\x86\xb1"
// Macros and not constants, so that pieces written side by side join with the line ends into one
// literal.
#define HEAVY_DOWN_LEFT "\x86\xb5"
#define HEAVY_UP_RIGHT "\x86\xb9"
#define HEAVY_UP_LEFT "\x86\xbd"
#define HEAVY_VERTICAL "\x86\xa5"
#define HEAVY_HORIZONTAL "\x86\xa3"
#define LIGHT_VERTICAL "\x86\xa4"
#define HEAVY_HORIZONTAL_LIGHT_DOWN "\x86\xd1"
#define HEAVY_HORIZONTAL_LIGHT_UP "\x86\xd9"
#define LIGHT_DASHED "\x86\xa6"

// Compares both ends, the weight and the dashing exactly, in whatever order the strokes are
// stored. The ends count in order too: left before right, top before bottom.
bool has_stroke(const std::vector<PrnStroke>& strokes, PrnStroke want) {
    return std::any_of(strokes.begin(), strokes.end(), [&](const PrnStroke& s) {
        return s.x0 == want.x0 && s.y0 == want.y0 && s.x1 == want.x1 && s.y1 == want.y1 &&
            s.weight == want.weight && s.dashed == want.dashed;
    });
}

// A heavy box three cells wide and three lines high, with a light bar in its
// middle column joined to the frame.
TEST(PrnLayout, RuledPiecesJoinIntoClosedBoxes) {
    const PrnLayout layout =
        read("\x1bL001" HEAVY_DOWN_RIGHT HEAVY_HORIZONTAL_LIGHT_DOWN HEAVY_DOWN_LEFT "\r\n"  //
             HEAVY_VERTICAL LIGHT_VERTICAL HEAVY_VERTICAL "\r\n"                             //
             HEAVY_UP_RIGHT HEAVY_HORIZONTAL_LIGHT_UP HEAVY_UP_LEFT "\r\n");
    ASSERT_EQ(layout.pages.size(), 1u);
    // Ruled characters become strokes only, and must not be printed as text a second time.
    EXPECT_TRUE(layout.pages[0].texts.empty());
    const std::vector<PrnStroke>& strokes = layout.pages[0].strokes;
    // Lines run through the middle of their cells. The first centre is half a cell right of the
    // one-column margin, and the others follow a full width apart.
    const int32_t x0 = COL + PRN_FULL_WIDTH / 2, x1 = x0 + PRN_FULL_WIDTH, x2 = x1 + PRN_FULL_WIDTH;
    const int32_t y0 = TOP + LINE / 2, y2 = y0 + 2 * LINE;
    // Nine characters come down to five strokes: touching pieces of the same kind are merged, so
    // the top row's three pieces are one line from x0 to x2.
    EXPECT_EQ(strokes.size(), 5u);
    EXPECT_TRUE(has_stroke(strokes, {x0, y0, x2, y0, PRN_HEAVY, false})) << "top";
    EXPECT_TRUE(has_stroke(strokes, {x0, y2, x2, y2, PRN_HEAVY, false})) << "bottom";
    EXPECT_TRUE(has_stroke(strokes, {x0, y0, x0, y2, PRN_HEAVY, false})) << "left";
    EXPECT_TRUE(has_stroke(strokes, {x2, y0, x2, y2, PRN_HEAVY, false})) << "right";
    EXPECT_TRUE(has_stroke(strokes, {x1, y0, x1, y2, PRN_LIGHT, false})) << "middle bar";
    // The extent counts whole cells, so it lies half a cell right of the frame's own line.
    EXPECT_EQ(layout.right, COL + 3 * PRN_FULL_WIDTH);
}

TEST(PrnLayout, RuledLinesKeepTheirPitchAndKind) {
    // Bars on lines of different pitch still meet; a dashed piece stays apart
    // from the solid one beside it.
    const PrnLayout layout =
        read("\x1bT10" HEAVY_VERTICAL "\r\n\x1bT30" HEAVY_VERTICAL "\r\n" HEAVY_HORIZONTAL LIGHT_DASHED);
    ASSERT_EQ(layout.pages.size(), 1u);
    const auto& strokes = layout.pages[0].strokes;
    // The first bar fills a line of 10 pitch units and the second one of 30, so together they end
    // 40 below TOP. The horizontal pieces sit on a third line, also 30 high, whose middle is 15
    // further down.
    const int32_t c = PRN_FULL_WIDTH / 2, bottom = TOP + 40 * PRN_PITCH_UNIT,
                  cy = bottom + 15 * PRN_PITCH_UNIT;
    EXPECT_EQ(strokes.size(), 3u);
    EXPECT_TRUE(has_stroke(strokes, {c, TOP, c, bottom, PRN_HEAVY, false}));
    EXPECT_TRUE(has_stroke(strokes, {0, cy, PRN_FULL_WIDTH, cy, PRN_HEAVY, false}));
    EXPECT_TRUE(has_stroke(strokes, {PRN_FULL_WIDTH, cy, 2 * PRN_FULL_WIDTH, cy, PRN_LIGHT, true}));
}

TEST(PrnLayout, RunawayColumnsStayOnTheCarriage) {
    std::string stream =
        "\x1b(999999.\tA\r\x1bL999\x1b(500.\tB\r\x1b"
        "c1";
    // By now the reset has cleared the margin of 999 and the stops, so the row of C's starts at
    // the left edge and runs far past the right one.
    stream += std::string(5000, 'C');
    const PrnLayout layout = read(stream);
    ASSERT_EQ(layout.pages.size(), 1u);
    EXPECT_LE(layout.right, PRN_CARRIAGE_WIDTH);
    size_t printed = 0;
    for (const PrnText& t : layout.pages[0].texts) {
        // The stream has half-width letters only, so the byte count of a run is also its count of
        // cells.
        EXPECT_LE(t.x + int32_t(t.length) * PRN_HALF_WIDTH, PRN_CARRIAGE_WIDTH);
        printed += t.length;
    }
    // As many characters as the carriage has half-width cells: those beyond the edge are dropped,
    // not wrapped onto another line.
    EXPECT_EQ(printed, size_t(PRN_CARRIAGE_WIDTH / PRN_HALF_WIDTH));
}

TEST(PrnLayout, CutOffAndRandomStreamsReadSafely) {
    // Each stream stops inside a command or a double-byte character. The reader must notice the
    // end and not wait for, or read, bytes that are not there.
    const std::vector<std::string> cut = {"\x1b",
                                          "\x1b(",
                                          "\x1b(12",
                                          "\x1b(12,",
                                          "\x1b(-",
                                          "\x1bT1",
                                          "\x1bL00",
                                          "\x1b"
                                          "c",
                                          "\x86",
                                          "A\x1b"};
    for (const auto& s : cut) {
        const PrnLayout layout = read(s);
        EXPECT_LE(layout.pages.size(), 1u) << s.size();
    }
    // A fixed seed gives the same 200 streams on each run, so a failure can be repeated.
    std::mt19937 rng(12);
    for (int round = 0; round < 200; ++round) {
        std::string s(size_t(rng() % 400), '\0');
        // About one byte in four is drawn from the characters commands are made of, because purely
        // random bytes would seldom form a sequence. Index 10 picks the literal's closing zero
        // byte.
        for (char& c : s)
            c = static_cast<char>(rng() % 4 == 0 ? "\x1b\x86\t\r\n\x0c(.,T"[rng() % 11] : rng());
        const PrnLayout layout = read(s);
        // A run reaching outside its page's bytes would make every reader of the layout go out of
        // bounds. The sum is taken as size_t so that it cannot wrap round and pass.
        for (const PrnPage& page : layout.pages)
            for (const PrnText& t : page.texts)
                EXPECT_LE(size_t(t.offset) + t.length, page.text_bytes.size());
    }
}

}  // namespace
