// Glyph recognition over the planes. The patterns of both fonts (as drawn,
// our own glyphs included) are kept in hash tables keyed by the cell's bit
// pattern, so a cell costs one or two look-ups; the full-width table is built
// once per font load. Uses the display layer, the fonts and the Shift-JIS
// helpers.
#include "toolkit/text_dump.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "toolkit/display.h"
#include "toolkit/font.h"
#include "toolkit/sjis.h"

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
using HalfTable = std::unordered_map<HalfPattern, std::string, PatternHash<16>>;
using FullTable = std::unordered_map<FullPattern, std::string, PatternHash<32>>;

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
        if (!is_blank(p.data(), p.size()) && !text.empty()) t.emplace(p, std::move(text));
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
            t.emplace(g, utf8_of(0x2500 + static_cast<char32_t>(i)));
    FullPattern ret;
    std::memcpy(ret.data(), return_glyph.data() + 2, ret.size());
    t.emplace(ret, utf8_of(U'⏎'));
    for (int row = 0x21; row <= 0x7E; ++row)
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            uint16_t jis = static_cast<uint16_t>(row << 8 | cell);
            uint8_t sjis[2];
            if (!kanji_glyph(jis, &g) || is_blank(g.data(), g.size()) || !jis_to_sjis(jis, &sjis[0], &sjis[1]))
                continue;
            std::string text = cp932_to_utf8(reinterpret_cast<const char*>(sjis), 2);
            if (!text.empty()) t.emplace(g, std::move(text));
        }
    return t;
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

// Colours of the pixels of `bytes` byte columns from (col, y), one row.
void row_colours(int col, int y, int bytes, uint8_t* out) {
    for (int b = 0; b < bytes; ++b) {
        size_t at = static_cast<size_t>(y * PLANE_ROW_BYTES + col + b);
        for (int x = 0; x < 8; ++x) {
            uint8_t c = 0;
            for (int i = 0; i < plane_count; ++i)
                if (planes[static_cast<size_t>(i)][at] & (0x80 >> x)) c = static_cast<uint8_t>(c | 1 << i);
            out[b * 8 + x] = c;
        }
    }
}

// A cell of `bytes` byte columns: its colours and the set of colours used.
struct Cell {
    uint8_t colour[CELL_ROWS][16];
    uint16_t used = 0;
    int bytes;
};

Cell read_cell(int col, int text_row, int bytes) {
    Cell c{};
    c.bytes = bytes;
    for (int r = 0; r < CELL_ROWS; ++r) {
        row_colours(col, text_row * CELL_ROWS + r, bytes, c.colour[r]);
        for (int x = 0; x < bytes * 8; ++x) c.used = static_cast<uint16_t>(c.used | 1 << c.colour[r][x]);
    }
    return c;
}

int colour_count(uint16_t used) { return __builtin_popcount(used); }

// Bit pattern with 1 where the pixel has colour `ink`.
template <size_t N>
std::array<uint8_t, N> pattern_of(const Cell& c, int ink) {
    std::array<uint8_t, N> p{};
    for (int r = 0; r < CELL_ROWS; ++r)
        for (int x = 0; x < c.bytes * 8; ++x)
            if (c.colour[r][x] == ink) p[static_cast<size_t>(r * c.bytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return p;
}

// The glyph in either colour assignment; the paper colour is taken first
// from the bottom-right pixel, where text glyphs leave the background.
template <size_t N, typename Table>
const std::string* recognise(const Cell& c, const Table& table) {
    int paper = c.colour[CELL_ROWS - 1][c.bytes * 8 - 1];
    int ink = 0;
    while (!(c.used & (1 << ink)) || ink == paper) ++ink;
    for (int colour : {ink, paper}) {
        auto it = table.find(pattern_of<N>(c, colour));
        if (it != table.end()) return &it->second;
    }
    return nullptr;
}

std::string dump_row(int row, const HalfTable& half, const FullTable& full) {
    std::string line;
    for (int col = 0; col < TEXT_COLS;) {
        Cell one = read_cell(col, row, 1);
        if (col + 1 < TEXT_COLS) {
            Cell pair = read_cell(col, row, 2);
            if (colour_count(pair.used) == 2) {
                if (const std::string* s = recognise<32>(pair, full)) {
                    line += *s;
                    col += 2;
                    continue;
                }
            }
        }
        int n = colour_count(one.used);
        const std::string* s = n == 2 ? recognise<16>(one, half) : nullptr;
        line += n == 1 ? " " : s != nullptr ? *s : UNKNOWN;
        col += 1;
    }
    return line;
}

}  // namespace

std::string text_dump_row(int row) {
    if (row < 0 || row >= TEXT_ROWS) return {};
    return dump_row(row, build_half_table(), full_table());
}

std::string text_dump() {
    HalfTable half = build_half_table();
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
