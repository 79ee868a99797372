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

// The first glyph with a pattern keeps it: font text before our symbols.
HalfTable build_half_table() {
    HalfTable t;
    auto add = [&t](int code, std::string text) {
        HalfPattern p;
        std::memcpy(p.data(), &ank_font[static_cast<size_t>(code) * 16], 16);
        bool weak = (code >= 0x80 && code <= 0x9F) || code >= 0xE0;  // graphic symbols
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

FullTable build_full_table() {
    FullTable t;
    KanjiGlyph g;
    for (int i = 0; i < RULED_COUNT; ++i)
        if (own_ruled_glyph(static_cast<uint16_t>(RULED_JIS_FIRST + i), &g))
            t.emplace(g, Glyph{utf8_of(0x2500 + static_cast<char32_t>(i)), false});
    FullPattern ret;
    std::memcpy(ret.data(), return_glyph.data() + 2, ret.size());
    t.emplace(ret, Glyph{utf8_of(U'⏎'), false});
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            uint16_t jis = static_cast<uint16_t>(row << 8 | cell);
            uint8_t sjis[2];
            if (!kanji_glyph(jis, &g) || is_blank(g.data(), g.size()) ||
                !jis_to_sjis(jis, &sjis[0], &sjis[1]))
                continue;
            std::string text = cp932_to_utf8(reinterpret_cast<const char*>(sjis), 2);
            if (!text.empty()) t.emplace(g, Glyph{std::move(text), false});
        }
    return t;
}

// Rebuilt only when the half-width set in use changes.
const HalfTable& half_table() {
    static HalfTable table;
    static std::array<uint8_t, ANK_FONT_SIZE> built_for{};
    static bool built = false;
    if (!built || built_for != ank_font) {
        table = build_half_table();
        built_for = ank_font;
        built = true;
    }
    return table;
}

const FullTable& full_table() {
    static FullTable table;
    static int built_for = -1;
    if (built_for != font_generation) {
        table = build_full_table();
        built_for = font_generation;
    }
    return table;
}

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

Reading read_at(int col, int top, const HalfTable& half, const FullTable& full) {
    int width = col + 1 < TEXT_COLS ? 2 : 1, paper, ink;
    Cell pair = read_cell(col, top, width), one = left_half(pair);
    int n = cell_colours(one, &paper, &ink);
    Reading single = n == 1 ? Reading{&SPACE, 1, R_PLAIN}
        : n == 2            ? reading_of(recognise<16>(one, paper, ink, half), 1)
                            : Reading{nullptr, 1, R_UNKNOWN};
    if (width == 2 && cell_colours(pair, &paper, &ink) == 2) {
        const Glyph* g = recognise<32>(pair, paper, ink, full);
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
std::string dump_row(int line, const HalfTable& half, const FullTable& full) {
    std::string out;
    for (int col = 0; col < TEXT_COLS;) {
        int tops[3];
        int n = candidate_tops(col, line, tops);
        Reading best = read_at(col, tops[0], half, full);
        for (int i = 1; i < n && best.rank != R_PLAIN && best.rank != R_GLYPH; ++i) {
            Reading r = read_at(col, tops[i], half, full);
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
    return dump_row(row, half_table(), full_table());
}

std::string text_dump() {
    const HalfTable& half = half_table();
    const FullTable& full = full_table();
    std::string out;
    for (int row = 0; row < TEXT_ROWS; ++row) out += dump_row(row, half, full) + "\n";
    return out;
}

bool text_dump_write(const char* path) {
    std::string text = text_dump();
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}
