// The printer stream rendered as PDF, read back with poppler's tools: page
// count and paper size (pdfinfo), each text where the layout puts it
// (pdftotext -bbox), the ruled box closed (pixels of pdftoppm), and the
// failures: no font, a target that takes no bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "output/prn_layout.h"
#include "output/prn_render.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/utf8.h"

namespace fs = std::filesystem;

namespace {

// Builds printer streams by hand, has them rendered to a PDF in a scratch directory and reads that
// PDF back through command line tools, whose output is parsed into words with boxes or into grey
// pixels. Most expected positions are computed from the layout's own constants, with
// prn_layout_read and prn_sheet run on the same stream, so they follow a change of those
// constants. render() has to come before info(), words_of() and page_pixels(), which read the file
// it leaves. The last tests cover an empty job, failing targets and options taken from the
// environment.
std::string run(const std::string& command) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // The exit status is dropped, so a missing or failing tool shows up as a failed comparison in
    // the caller, not here.
    pclose(p);
    return out;
}

// A view, not a copy: the string has to outlive the span. A temporary will do within one call, as
// in FailuresAreReported, because it lives to the end of the full expression.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

class PrnRender : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no output path is used
        // that was built from an empty directory name.
        ASSERT_FALSE(scratch.path.empty());
        dir = scratch.path;
        pdf = (dir / "out.pdf").string();
    }

    // Returns what prn_render_pdf returns: the page count, 0 for nothing to print, -1 for a
    // failure. The file is truncated on each call, so a second render in a test replaces the
    // first.
    int render(const std::string& stream, PrnRenderOptions options = {}) {
        const int fd = ::open(pdf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        const int pages = prn_render_pdf(bytes_of(stream), fd, options);
        ::close(fd);
        return pages;
    }
    // Error output is merged in, so that the tool's own complaint about a broken PDF appears in
    // the failure message.
    std::string info() { return run("pdfinfo '" + pdf + "' 2>&1"); }

    ScratchDir scratch;
    fs::path dir;
    std::string pdf;
};

// A box in points as pdftotext gives it, with y growing downwards from the top of the page; pages
// count from 1.
struct Word {
    int page;
    double x0, y0, x1, y1;
    std::string text;
};

std::vector<Word> words_of(const std::string& pdf) {
    const std::string html = run("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    std::vector<Word> words;
    // Two alternatives in one pattern keep page starts and words in document order. A page start
    // leaves group 1 unmatched, which is how the loop tells them apart and knows the page of each
    // word.
    const std::regex word(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (!m[1].matched) {
            ++page;
            continue;
        }
        words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    }
    return words;
}

// The result points into the vector, which must stay alive and unchanged while it is used.
// pdftotext splits words at spaces, so a text with a space in it would not be found.
const Word* find_word(const std::vector<Word>& words, int page, const char* text) {
    for (const Word& w : words)
        if (w.page == page && w.text == text) return &w;
    return nullptr;
}

// Two pages in the shape of an address book: a title with the page number,
// a ruled heading row, one card row, the bottom border.
std::string two_page_report() {
    // The literal is broken after \x1b because a hex escape takes in every hex digit that follows:
    // "\x1bc1" would be read as one oversized character.
    const std::string start =
        "\x1b"
        "c1\x1b>\x1bT17\x1bL005";
    // Eight two-byte codes fill cells 0 to 7, with the divider in cell 3. The pixel test takes its
    // left, bar and right edges from these places.
    const std::string top = "\x86\xb1\x86\xa3\x86\xa3\x86\xd1\x86\xa3\x86\xa3\x86\xa3\x86\xb5\r\n";
    // Ends in a bare carriage return, so the texts that follow are printed on the same line as the
    // bars.
    const std::string bars = "\x86\xa5\x81\x40\x81\x40\x86\xa4\x81\x40\x81\x40\x81\x40\x86\xa5\r";
    const std::string bottom = "\x86\xb9\x86\xa3\x86\xa3\x86\xd9\x86\xa3\x86\xa3\x86\xa3\x86\xbd\r\x0c";
    std::string s = start;
    for (int page = 1; page <= 2; ++page) {
        s += "\x1b(025.\t個人別   page.    " + std::to_string(page) + "\r\n";
        s += top + bars + "\x1b(002.\t氏名\n\x1b(008.\tTEL\r\n";
        s += bars + "\x1b(002.\t山田\n\x1b(008.\t03-1234\r\n" + bottom;
    }
    return s +
        "\x1b"
        "c1";
}

TEST_F(PrnRender, PagesAndTextsLandWhereThePrinterPutsThem) {
    const std::string stream = two_page_report();
    ASSERT_EQ(render(stream), 2);
    EXPECT_NE(info().find("Pages:           2"), std::string::npos) << info();
    // A4 is 210 x 297 mm; at 72 points to 25.4 mm that gives 595.276 x 841.89.
    EXPECT_NE(info().find("595.276 x 841.89 pts (A4)"), std::string::npos) << info();

    const PrnLayout layout = prn_layout_read(bytes_of(stream));
    const PrnSheet sheet = prn_sheet(PRN_PAPER_A4, prn_form_width(layout), PRN_FORM_LENGTH);
    // The factor 17 is the one set by T17 in the stream; the two have to change together.
    const double line = 17 * PRN_PITCH_UNIT;
    const std::vector<Word> words = words_of(pdf);
    // Where the layout puts each text: x and line of the page; its glyphs
    // sit centred in their cells, 2 units in for half width, 4 for full.
    struct Expect {
        int page;
        const char8_t* text;
        int32_t x;
        int line;
        int inset;
    };
    // Columns count from the left margin of 5 set by L005, so the title starts at 5 + 25. The page
    // number comes after three full-width characters and twelve half-width ones: three spaces,
    // "page." and four spaces.
    const int32_t margin = 5 * PRN_COLUMN,
                  number = (5 + 25) * PRN_COLUMN + 3 * PRN_FULL_WIDTH + 12 * PRN_HALF_WIDTH;
    for (const Expect& e : std::vector<Expect>{{1, u8"個人別", (5 + 25) * PRN_COLUMN, 0, 4},
                                               {1, u8"1", number, 0, 2},
                                               {1, u8"氏名", margin + 2 * PRN_COLUMN, 2, 4},
                                               {1, u8"TEL", margin + 8 * PRN_COLUMN, 2, 2},
                                               {1, u8"山田", margin + 2 * PRN_COLUMN, 3, 4},
                                               {1, u8"03-1234", margin + 8 * PRN_COLUMN, 3, 2},
                                               {2, u8"2", number, 0, 2},
                                               {2, u8"山田", margin + 2 * PRN_COLUMN, 3, 4}}) {
        const Word* w = find_word(words, e.page, U8(e.text));
        ASSERT_NE(w, nullptr) << U8(e.text) << " on page " << e.page;
        EXPECT_NEAR(w->x0, sheet.dx + (e.x + e.inset) * sheet.scale, 0.5) << U8(e.text);
        // The height of a word's box depends on the font's metrics, so only its middle is
        // compared. A quarter of a line either way still tells neighbouring lines apart.
        const double centre = sheet.dy + (PRN_TOP_OF_FORM + (e.line + 0.5) * line) * sheet.scale;
        EXPECT_NEAR((w->y0 + w->y1) / 2, centre, 0.25 * line * sheet.scale) << U8(e.text);
    }
}

// Grey pixels of page 1 at 72 dots an inch: a PGM read back.
struct Pixels {
    int width = 0, height = 0;
    std::string data;
    int at(int x, int y) const {
        // Outside the picture counts as white, so a probe beyond the edge fails an ink check
        // instead of reading out of bounds.
        if (x < 0 || y < 0 || x >= width || y >= height) return 255;
        return static_cast<uint8_t>(data[size_t(y) * size_t(width) + size_t(x)]);
    }
    // The darkest pixel within one pixel of (x, y): thin lines are snapped
    // to the pixel grid.
    int near(double x, double y) const {
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, at(int(x) + dx, int(y) + dy));
        return darkest;
    }
};

Pixels page_pixels(const fs::path& dir, const std::string& pdf) {
    const std::string base = (dir / "page").string();
    run("pdftoppm -gray -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'");
    std::ifstream in(base + ".pgm", std::ios::binary);
    std::string magic;
    Pixels p;
    int max = 0;
    in >> magic >> p.width >> p.height >> max;
    // Exactly one whitespace byte parts the PGM header from the pixels. Skipping more could
    // swallow pixels whose values happen to be whitespace codes.
    in.get();
    p.data.assign(std::istreambuf_iterator<char>(in), {});
    // A missing or short file gives an empty picture, which the caller's width check catches
    // before any pixel is probed.
    if (magic != "P5" || p.data.size() < size_t(p.width) * size_t(p.height)) p = Pixels{};
    return p;
}

TEST_F(PrnRender, RuledBoxIsDrawnClosedOnTheFormAtItsRealSize) {
    const std::string stream = two_page_report();
    ASSERT_EQ(render(stream, {PRN_PAPER_FORM, nullptr}), 2);
    const PrnLayout layout = prn_layout_read(bytes_of(stream));
    // On form paper the page has the size of the form, so units turn into points without the scale
    // and offsets of prn_sheet. At 72 dots an inch a point is also a pixel.
    const double width = prn_form_width(layout) * 72.0 / PRN_UNITS_PER_INCH;
    char size[64];
    std::snprintf(size, sizeof size, "Page size:       %g x 792 pts", width);
    EXPECT_NE(info().find(size), std::string::npos) << info() << size;

    const Pixels px = page_pixels(dir, pdf);
    ASSERT_GT(px.width, 0);
    const double unit = 72.0 / PRN_UNITS_PER_INCH, line = 17 * PRN_PITCH_UNIT;
    // Ruled lines run through the middle of their cells, hence the half cell added to the margin.
    const double margin_x = 5 * PRN_COLUMN, left = (margin_x + PRN_FULL_WIDTH / 2) * unit;
    const double right = left + 7 * PRN_FULL_WIDTH * unit, bar = left + 3 * PRN_FULL_WIDTH * unit;
    const double top = (PRN_TOP_OF_FORM + 1.5 * line) * unit, bottom = top + 3 * line * unit;
    // Along every side of the frame and the bar, every point is inked.
    for (double t = 0; t <= 1.0; t += 0.05) {
        const double x = left + t * (right - left), y = top + t * (bottom - top);
        EXPECT_LT(px.near(x, top), 128) << "top at " << x;
        EXPECT_LT(px.near(x, bottom), 128) << "bottom at " << x;
        EXPECT_LT(px.near(left, y), 128) << "left at " << y;
        EXPECT_LT(px.near(right, y), 128) << "right at " << y;
        EXPECT_LT(px.near(bar, y), 160) << "bar at " << y;
    }
    // near() gives the darkest of nine pixels, so a value above 200 means that all of them are
    // light.
    EXPECT_GT(px.near(left - 5, top - 5), 200) << "outside the corner";
    EXPECT_GT(px.near((margin_x + 21 * PRN_HALF_WIDTH) * unit, top + 1.5 * line * unit), 200)
        << "inside the box";
}

TEST_F(PrnRender, NothingToPrintWritesNothing) {
    EXPECT_EQ(render("\x1b"
                     "c1\x1b>\x1bT17\x1bL005\x1b"
                     "c1"),
              0);
    // render() has already created the file, so its size shows that not even a PDF header was
    // written.
    EXPECT_EQ(fs::file_size(pdf), 0u);
}

TEST_F(PrnRender, FailuresAreReported) {
    // The stream holds a printable character, so the result cannot come from the path for nothing
    // to print.
    EXPECT_EQ(render("A\r\n", {PRN_PAPER_A4, "/nonexistent/font.ttf"}), -1);

    // Opening /dev/full succeeds, but each write to it fails with "no space left on device".
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(prn_render_pdf(bytes_of(two_page_report()), full, {}), -1);
    ::close(full);

    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    // With the read end closed, a write raises SIGPIPE, which by default ends the whole test
    // process. Ignored, it becomes an ordinary write error that can be reported.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(prn_render_pdf(bytes_of(two_page_report()), pipe_fds[1], {}), -1);
    ::close(pipe_fds[1]);
}

TEST(PrnRenderOptions, PaperAndFontFromTheEnvironment) {
    struct Case {
        const char* paper;
        PrnPaper want;
    };
    // A null paper means the variable is unset; an unknown name such as "legal" falls back to A4
    // just as unset does.
    for (const Case& c : std::vector<Case>{{nullptr, PRN_PAPER_A4},
                                           {"a4", PRN_PAPER_A4},
                                           {"letter", PRN_PAPER_LETTER},
                                           {"form", PRN_PAPER_FORM},
                                           {"legal", PRN_PAPER_A4}}) {
        if (c.paper)
            setenv("RUFELI_PAPER", c.paper, 1);
        else
            unsetenv("RUFELI_PAPER");
        EXPECT_EQ(prn_render_options_from_env().paper, c.want) << (c.paper ? c.paper : "unset");
    }
    // The environment belongs to the whole process, so the variables are removed again for the
    // tests that run later.
    unsetenv("RUFELI_PAPER");
    setenv("RUFELI_PRN_FONT", "/x/y.ttf", 1);
    EXPECT_STREQ(prn_render_options_from_env().font_file, "/x/y.ttf");
    unsetenv("RUFELI_PRN_FONT");
    EXPECT_EQ(prn_render_options_from_env().font_file, nullptr);
}

}  // namespace
