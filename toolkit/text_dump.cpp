// Glyph recognition over the planes. The patterns of both fonts (as drawn,
// our own glyphs included) are kept in hash tables keyed by the cell's bit
// pattern, so a cell costs one or two look-ups; the full-width table is built
// once per font load. Uses the display layer, the fonts and the Shift-JIS
// helpers.
#include "toolkit/text_dump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "toolkit/display.h"
#include "toolkit/font.h"
#include "toolkit/sjis.h"
#include "toolkit/window.h"

namespace {

constexpr int CELL_ROWS = 16;
constexpr int TEXT_ROWS = 25;
constexpr int TEXT_COLS = 80;
constexpr const char* UNKNOWN = "\xC2\xB7";  // U+00B7

template <size_t N>
struct PatternHash {
    size_t operator()(const std::array<uint8_t, N>& p) const {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (uint8_t b : p) h = (h ^ b) * 1099511628211ull;
        return static_cast<size_t>(h);
    }
};

using HalfPattern = std::array<uint8_t, 16>;
using FullPattern = std::array<uint8_t, 32>;
// Our graphic symbols are weak readings: any two-colour split of a cell
// (a frame edge, a band) matches one of the blocks.
struct Glyph {
    std::string text;
    bool weak;
};
using HalfTable = std::unordered_map<HalfPattern, Glyph, PatternHash<16>>;
using FullTable = std::unordered_map<FullPattern, Glyph, PatternHash<32>>;

std::string utf8_of(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

bool is_blank(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// The edges of a cell a frame line may run along.
enum Edge { EDGE_TOP = 1, EDGE_BOTTOM = 2, EDGE_LEFT = 4, EDGE_RIGHT = 8, EDGE_SETS = 16 };

// Clears the pixels of the edges in `edges` from a pattern of `width` bytes
// a row: the key of a glyph under a frame line.
template <size_t N>
void clear_edges(std::array<uint8_t, N>& p, int edges) {
    constexpr size_t width = N / 16;
    for (size_t r = 0; r < 16; ++r) {
        if (((edges & EDGE_TOP) && r == 0) || ((edges & EDGE_BOTTOM) && r == 15)) {
            for (size_t b = 0; b < width; ++b) p[r * width + b] = 0;
            continue;
        }
        if (edges & EDGE_LEFT) p[r * width] &= 0x7F;
        if (edges & EDGE_RIGHT) p[r * width + width - 1] &= 0xFE;
    }
}

// The first glyph with a pattern keeps it: font text before our symbols.
// With `edges`, the patterns are keyed with those edges cleared, and our
// symbols (blocks and bars that any frame matches) are left out.
HalfTable build_half_table(int edges) {
    HalfTable t;
    auto add = [&t, edges](int code, std::string text) {
        HalfPattern p;
        std::memcpy(p.data(), &ank_font[static_cast<size_t>(code) * 16], 16);
        bool weak = (code >= 0x80 && code <= 0x9F) || code >= 0xE0;  // graphic symbols
        if (edges != 0 && weak) return;
        clear_edges(p, edges);
        if (!is_blank(p.data(), p.size()) && !text.empty()) t.emplace(p, Glyph{std::move(text), weak});
    };
    for (int code = 0x20; code <= 0xDF; ++code) {
        if (code >= 0x7F && code <= 0xA0) continue;
        char byte = static_cast<char>(code);
        add(code, cp932_to_utf8(&byte, 1));
    }
    for (int code = 1; code < 256; ++code)
        if (char32_t u = own_ank_unicode(static_cast<uint8_t>(code))) add(code, utf8_of(u));
    return t;
}

FullTable build_full_table(int edges) {
    FullTable t;
    auto add = [&t, edges](FullPattern p, std::string text) {
        clear_edges(p, edges);
        if (!is_blank(p.data(), p.size()) && !text.empty()) t.emplace(p, Glyph{std::move(text), false});
    };
    KanjiGlyph g;
    for (int i = 0; i < RULED_COUNT; ++i)
        if (own_ruled_glyph(static_cast<uint16_t>(RULED_JIS_FIRST + i), &g))
            add(g, utf8_of(0x2500 + static_cast<char32_t>(i)));
    FullPattern ret;
    std::memcpy(ret.data(), return_glyph.data() + 2, ret.size());
    add(ret, utf8_of(U'⏎'));
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            uint16_t jis = static_cast<uint16_t>(row << 8 | cell);
            uint8_t sjis[2];
            if (!kanji_glyph(jis, &g) || !jis_to_sjis(jis, &sjis[0], &sjis[1])) continue;
            add(g, cp932_to_utf8(reinterpret_cast<const char*>(sjis), 2));
        }
    return t;
}

// One table for each set of cleared edges, built when first needed.
template <typename Table>
struct TableSet {
    std::array<Table, EDGE_SETS> tables;
    std::array<bool, EDGE_SETS> built{};
    void forget() { built.fill(false); }
    const Table& get(int edges, Table (*build)(int)) {
        if (!built[static_cast<size_t>(edges)]) {
            tables[static_cast<size_t>(edges)] = build(edges);
            built[static_cast<size_t>(edges)] = true;
        }
        return tables[static_cast<size_t>(edges)];
    }
};

TableSet<HalfTable> half_tables;
TableSet<FullTable> full_tables;

// Forgets the tables when the glyphs changed since they were built: the
// half-width set in use, or a font load.
void refresh_tables() {
    static std::array<uint8_t, ANK_FONT_SIZE> half_for{};
    static bool half_known = false;
    static int full_for = -1;
    if (!half_known || half_for != ank_font) {
        half_tables.forget();
        half_for = ank_font;
        half_known = true;
    }
    if (full_for != font_generation) {
        full_tables.forget();
        full_for = font_generation;
    }
}

const HalfTable& half_table(int edges) { return half_tables.get(edges, build_half_table); }
const FullTable& full_table(int edges) { return full_tables.get(edges, build_full_table); }

// The plane bytes of a cell of one or two byte columns; everything below
// works a byte (eight pixels) at a time.
struct Cell {
    uint8_t bytes[CELL_ROWS][2][PLANE_MAX];
    int width;  // byte columns
};

Cell read_cell(int col, int top, int width) {
    Cell c{};
    c.width = width;
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int b = 0; b < width; ++b)
            for (int i = 0; i < plane_count; ++i)
                c.bytes[r][b][i] = planes[static_cast<size_t>(i)]
                                         [static_cast<size_t>((top + r) * PLANE_ROW_BYTES + col + b)];
    return c;
}

// The left byte column of a pair on its own.
Cell left_half(const Cell& pair) {
    Cell c = pair;
    c.width = 1;
    return c;
}

// Bits of the pixels of colour `colour` in one byte of a cell.
uint8_t colour_mask(const Cell& c, int r, int b, int colour) {
    uint8_t m = 0xFF;
    for (int i = 0; i < plane_count; ++i)
        m &= colour & (1 << i) ? c.bytes[r][b][i] : static_cast<uint8_t>(~c.bytes[r][b][i]);
    return m;
}

int colour_at(const Cell& c, int r, int x) {
    int colour = 0;
    for (int i = 0; i < plane_count; ++i)
        if (c.bytes[r][x / 8][i] & (0x80 >> (x % 8))) colour |= 1 << i;
    return colour;
}

// The two colours of a cell: paper from the bottom-right pixel, where text
// glyphs leave the background, ink from the first other pixel. Returns the
// number of colours (1, 2, or 3 for more).
int cell_colours(const Cell& c, int* paper, int* ink) {
    *paper = colour_at(c, CELL_ROWS - 1, c.width * 8 - 1);
    *ink = -1;
    for (int r = 0; r < CELL_ROWS && *ink < 0; ++r)
        for (int b = 0; b < c.width && *ink < 0; ++b) {
            uint8_t other = static_cast<uint8_t>(~colour_mask(c, r, b, *paper));
            if (other) *ink = colour_at(c, r, b * 8 + __builtin_clz(other) - 24);
        }
    if (*ink < 0) return 1;
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int b = 0; b < c.width; ++b)
            if ((colour_mask(c, r, b, *paper) | colour_mask(c, r, b, *ink)) != 0xFF) return 3;
    return 2;
}

template <size_t N>
std::array<uint8_t, N> pattern_of(const Cell& c, int colour) {
    std::array<uint8_t, N> p{};
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int b = 0; b < c.width; ++b)
            p[static_cast<size_t>(r * c.width + b)] = colour_mask(c, r, b, colour);
    return p;
}

// The glyph of a two-colour cell in either colour assignment.
template <size_t N, typename Table>
const Glyph* recognise(const Cell& c, int paper, int ink, const Table& table) {
    for (int colour : {ink, paper}) {
        auto it = table.find(pattern_of<N>(c, colour));
        if (it != table.end()) return &it->second;
    }
    return nullptr;
}

// Frame lines: a straight line of one colour along an edge of a cell, as the
// boxes of a form draw through the top pixel row or the first column of
// their cells, or the last point of such a line in the cell's corner.
// Inside them a cell may still hold a glyph in two colours.
struct Frame {
    int edges;   // edges holding a frame line or a corner's point; 0 for none
    int lines;   // edges holding a whole frame line
    int paper;   // the colour taken for the paper
    bool blank;  // nothing but paper inside the frame lines
};

bool on_edges(const Cell& c, int r, int x, int edges) {
    return ((edges & EDGE_TOP) && r == 0) || ((edges & EDGE_BOTTOM) && r == CELL_ROWS - 1) ||
        ((edges & EDGE_LEFT) && x == 0) || ((edges & EDGE_RIGHT) && x == c.width * 8 - 1);
}

enum FrameLine { LINE_NONE, LINE_CORNER, LINE_WHOLE };

// What the pixels along `edge` other than `paper` are: a whole edge of one
// colour, one pixel in a corner, or no frame line.
FrameLine frame_line_along(const Cell& c, int edge, int paper) {
    const int w = c.width * 8;
    const int n = edge == EDGE_TOP || edge == EDGE_BOTTOM ? w : CELL_ROWS;
    int others = 0, first = -1, colour = -1;
    bool one_colour = true;
    for (int i = 0; i < n; ++i) {
        int r = edge == EDGE_TOP ? 0 : edge == EDGE_BOTTOM ? CELL_ROWS - 1 : i;
        int x = edge == EDGE_LEFT ? 0 : edge == EDGE_RIGHT ? w - 1 : i;
        int k = colour_at(c, r, x);
        if (k == paper) continue;
        if (others++ == 0) first = i;
        one_colour = one_colour && (colour < 0 || k == colour);
        colour = k;
    }
    if (others == n && one_colour) return LINE_WHOLE;
    return others == 1 && (first == 0 || first == n - 1) ? LINE_CORNER : LINE_NONE;
}

// The paper and ink of a cell outside `edges`: false for more than two
// colours; ink -1 when only the paper is there.
bool colours_inside(const Cell& c, int edges, int paper, int* ink) {
    *ink = -1;
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int x = 0; x < c.width * 8; ++x) {
            if (on_edges(c, r, x, edges)) continue;
            int k = colour_at(c, r, x);
            if (k == paper || k == *ink) continue;
            if (*ink >= 0) return false;
            *ink = k;
        }
    return true;
}

// The colours of a cell inside its edges, the commonest first; 0 to 2 of
// them (0 when there are more than two).
int inner_colours(const Cell& c, std::array<int, 2>* out) {
    constexpr int ALL_EDGES = EDGE_TOP | EDGE_BOTTOM | EDGE_LEFT | EDGE_RIGHT;
    std::array<int, 16> count{};
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int x = 0; x < c.width * 8; ++x)
            if (!on_edges(c, r, x, ALL_EDGES)) ++count[static_cast<size_t>(colour_at(c, r, x))];
    int n = 0;
    for (int k = 0; k < 16; ++k) {
        if (count[static_cast<size_t>(k)] == 0) continue;
        if (n == 2) return 0;
        (*out)[static_cast<size_t>(n++)] = k;
    }
    if (n == 2 && count[static_cast<size_t>((*out)[1])] > count[static_cast<size_t>((*out)[0])])
        std::swap((*out)[0], (*out)[1]);
    return n;
}

// The frame lines of a cell on paper of colour `paper`.
Frame frame_of(const Cell& c, int paper) {
    Frame f{0, 0, paper, false};
    for (int edge = EDGE_TOP; edge <= EDGE_RIGHT; edge <<= 1) {
        FrameLine line = frame_line_along(c, edge, paper);
        if (line != LINE_NONE) f.edges |= edge;
        if (line == LINE_WHOLE) f.lines |= edge;
    }
    int ink;
    f.blank = f.edges != 0 && colours_inside(c, f.edges, paper, &ink) && ink < 0;
    return f;
}

// The glyph under some of the whole frame lines, fewer lines first, so a
// glyph's own stroke along an edge is kept when a frame line is beside it.
// Only the ink is matched: with edges cleared, the paper's pattern would let
// large blocks match almost anything.
template <size_t N, typename Table>
const Glyph* recognise_framed(const Cell& c, const Frame& f, const Table& (*table)(int)) {
    for (int lines = 1; lines <= 4; ++lines)
        for (int edges = 1; edges < EDGE_SETS; ++edges) {
            int ink;
            if ((edges & ~f.lines) != 0 || __builtin_popcount(static_cast<unsigned>(edges)) != lines ||
                !colours_inside(c, edges, f.paper, &ink) || ink < 0)
                continue;
            std::array<uint8_t, N> p = pattern_of<N>(c, ink);
            clear_edges(p, edges);
            auto it = table(edges).find(p);
            if (it != table(edges).end()) return &it->second;
        }
    return nullptr;
}

// What a cell shows with its top at pixel row `top`, and how much to trust
// it: the text and the number of cells it takes.
enum Rank { R_UNKNOWN, R_WEAK, R_PLAIN, R_GLYPH };
struct Reading {
    const std::string* text;  // null: not recognised
    int cells;
    Rank rank;
};

const std::string SPACE = " ";

Reading reading_of(const Glyph* g, int cells) {
    if (g == nullptr) return {nullptr, 1, R_UNKNOWN};
    return {&g->text, cells, g->weak ? R_WEAK : R_GLYPH};
}

// The reading of a cell without frame lines.
Reading read_plain(int col, int top, const Cell& pair, const Cell& one) {
    int paper, ink;
    int n = cell_colours(one, &paper, &ink);
    Reading single = n == 1 ? Reading{&SPACE, 1, R_PLAIN}
        : n == 2            ? reading_of(recognise<16>(one, paper, ink, half_table(0)), 1)
                            : Reading{nullptr, 1, R_UNKNOWN};
    if (pair.width == 2 && cell_colours(pair, &paper, &ink) == 2) {
        const Glyph* g = recognise<32>(pair, paper, ink, full_table(0));
        // A full-width glyph that is a half-width one beside a blank cell
        // (such as a sound mark) is read as the half-width one.
        if (g != nullptr && single.rank == R_GLYPH) {
            Cell right = read_cell(col + 1, top, 1);
            if (cell_colours(right, &paper, &ink) == 1) g = nullptr;
        }
        if (g != nullptr) return reading_of(g, 2);
    }
    return single;
}

// The font's bare lines: overline and low line, full and half width (the
// half-width overline 7Eh reads as "~"). The program's texts use none of
// them, and a frame line through a cell makes exactly them.
bool is_bare_line(const std::string* text) {
    static const std::string overline = utf8_of(U'￣'), low_line = utf8_of(U'＿');
    return text != nullptr && (*text == overline || *text == low_line || *text == "~");
}

// A glyph under frame lines: either inner colour may be the paper, as a
// dense glyph can cover more of its cell than the paper does.
template <size_t N, typename Table>
const Glyph* read_framed(const Cell& c, const Table& (*table)(int)) {
    std::array<int, 2> colours{};
    int n = inner_colours(c, &colours);
    for (int i = 0; i < n; ++i) {
        Frame f = frame_of(c, colours[static_cast<size_t>(i)]);
        if (f.lines == 0 || f.blank) continue;
        if (const Glyph* g = recognise_framed<N>(c, f, table)) return g;
    }
    return nullptr;
}

// A cell that reads as no glyph (or as a bare line) may be a glyph under
// frame lines, full-width first; one that is nothing but frame lines is blank.
Reading read_at(int col, int top) {
    int width = col + 1 < TEXT_COLS ? 2 : 1;
    Cell pair = read_cell(col, top, width), one = left_half(pair);
    Reading plain = read_plain(col, top, pair, one);
    if (plain.rank == R_PLAIN || (plain.rank == R_GLYPH && !is_bare_line(plain.text))) return plain;
    if (width == 2)
        if (const Glyph* g = read_framed<32>(pair, full_table)) return {&g->text, 2, R_GLYPH};
    std::array<int, 2> colours{};
    if (inner_colours(one, &colours) == 1 && frame_of(one, colours[0]).blank) return {&SPACE, 1, R_PLAIN};
    if (const Glyph* g = read_framed<16>(one, half_table)) return {&g->text, 1, R_GLYPH};
    return plain;
}

// Text in a window sits on its own grid of rows (its title on another), not
// necessarily on the screen's: the pixel rows to try for a cell of screen
// line `line`, the topmost window's grids first.
int candidate_tops(int col, int line, int* tops) {
    int n = 0, centre = line * CELL_ROWS;
    auto add = [&](int top) {
        top = std::clamp(top, 0, SCREEN_H - CELL_ROWS);
        for (int i = 0; i < n; ++i)
            if (tops[i] == top) return;
        tops[n++] = top;
    };
    if (const Window* w = window_at(col * 8 + 4, centre + CELL_ROWS / 2)) {
        int base = w->y + w->title_h;
        int d = centre - base + CELL_ROWS / 2;  // the window row nearest to the line
        int k = d >= 0 ? d / CELL_ROWS : -((-d + CELL_ROWS - 1) / CELL_ROWS);
        add(base + k * CELL_ROWS);
        int title = w->y + (w->title_h - CELL_ROWS) / 2;
        if (w->title_h >= CELL_ROWS && title >= centre - CELL_ROWS / 2 && title < centre + CELL_ROWS / 2)
            add(title);
    }
    add(centre);
    return n;
}

// A blank cell on the topmost window's grid is a space; otherwise the best
// reading among the grids wins, the earlier grid on a tie.
std::string dump_row(int line) {
    std::string out;
    for (int col = 0; col < TEXT_COLS;) {
        int tops[3];
        int n = candidate_tops(col, line, tops);
        Reading best = read_at(col, tops[0]);
        for (int i = 1; i < n && best.rank != R_PLAIN && best.rank != R_GLYPH; ++i) {
            Reading r = read_at(col, tops[i]);
            if (r.rank > best.rank) best = r;
        }
        out += best.text != nullptr ? *best.text : UNKNOWN;
        col += best.cells;
    }
    return out;
}

}  // namespace

std::string text_dump_row(int row) {
    if (row < 0 || row >= TEXT_ROWS) return {};
    refresh_tables();
    return dump_row(row);
}

std::string text_dump() {
    refresh_tables();
    std::string out;
    for (int row = 0; row < TEXT_ROWS; ++row) out += dump_row(row) + "\n";
    return out;
}

bool text_dump_write(const char* path) {
    std::string text = text_dump();
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}
