// The display layer over memory planes: plane and palette state, the graphics
// BIOS (LIO) calls carried out in software on the planes, glyph drawing,
// the pattern fill and the character generator over the loaded full-width
// font. Console calls the host has no counterpart for do nothing. The host
// is not reached from here: a backend reads the planes when it presents.
#include "toolkit/display.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/font.h"

std::array<Plane, PLANE_MAX> planes{};
int plane_count = 4;
std::array<uint16_t, PALETTE_SIZE> palette{};
int draw_fg = 7;
int draw_bg = 0;
std::array<uint8_t, LIO_BLOCK_SIZE> lio_block{};
uint8_t lio_mode = 0;
std::array<uint8_t, ANK_FONT_SIZE> ank_font{};

// Rows as 16-bit values, left byte high: a framed return-key arrow.
const CgGlyph return_glyph = [] {
    constexpr uint16_t rows[16] = {0x0000, 0x0000, 0x3FFC, 0x2004, 0x2074, 0x2054, 0x2254, 0x2654,
                                   0x2B94, 0x3024, 0x2BC4, 0x2604, 0x2204, 0x3FFC, 0x0000, 0x0000};
    CgGlyph g{2, 2};
    for (int r = 0; r < 16; ++r) {
        g[static_cast<size_t>(2 + 2 * r)] = static_cast<uint8_t>(rows[r] >> 8);
        g[static_cast<size_t>(3 + 2 * r)] = static_cast<uint8_t>(rows[r] & 0xFF);
    }
    return g;
}();

// As colour numbers per pixel, rows repeat with period 4.
const std::array<uint16_t, DESKTOP_TILE_WORDS> desktop_tile = [] {
    constexpr int row_colours[4][4] = {{2, 3, 7, 3}, {3, 7, 3, 7}, {7, 3, 2, 3}, {3, 7, 3, 7}};
    std::array<uint16_t, DESKTOP_TILE_WORDS> tile{};
    for (int y = 0; y < 16; ++y)
        for (int plane = 0; plane < 4; ++plane) {
            uint16_t word = 0;
            for (int x = 0; x < 16; ++x)
                if (row_colours[y % 4][x % 4] & (1 << plane))
                    word = static_cast<uint16_t>(word | 0x8000 >> x);
            tile[static_cast<size_t>(y * 4 + plane)] = word;
        }
    return tile;
}();

int pixel_colour(int x, int y) {
    if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) return 0;
    int offset = y * PLANE_ROW_BYTES + x / 8, bit = 0x80 >> (x % 8), colour = 0;
    for (int i = 0; i < plane_count; ++i)
        if (planes[static_cast<size_t>(i)][static_cast<size_t>(offset)] & bit) colour |= 1 << i;
    return colour;
}

// ---------------------------------------------------------------------------
// Palette

void palette_rgb(int colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    uint16_t word = palette[static_cast<size_t>(colour & 15)];
    *g = static_cast<uint8_t>(((word >> 8) & 15) * 17);
    *r = static_cast<uint8_t>(((word >> 4) & 15) * 17);
    *b = static_cast<uint8_t>((word & 15) * 17);
}

void display_to_rgba(uint8_t* out) {
    std::array<std::array<uint8_t, 4>, PALETTE_SIZE> rgba;
    for (int c = 0; c < PALETTE_SIZE; ++c) {
        auto& e = rgba[static_cast<size_t>(c)];
        palette_rgb(c, &e[0], &e[1], &e[2]);
        e[3] = 255;
    }
    for (int offset = 0; offset < PLANE_BYTES; ++offset) {
        uint8_t bits[PLANE_MAX] = {};
        for (int i = 0; i < plane_count; ++i)
            bits[i] = planes[static_cast<size_t>(i)][static_cast<size_t>(offset)];
        for (int x = 0; x < 8; ++x) {
            int colour = 0;
            for (int i = 0; i < plane_count; ++i)
                if (bits[i] & (0x80 >> x)) colour |= 1 << i;
            std::memcpy(out, rgba[static_cast<size_t>(colour)].data(), 4);
            out += 4;
        }
    }
}

// Intensity of palette entry i: 15 (or 10 for 8-15 in the 16-colour set) in
// each channel whose bit is set, bit 0 blue, bit 1 red, bit 2 green.
static uint16_t palette_entry(int i, int level) {
    return colour_word(i & 2 ? level : 0, i & 4 ? level : 0, i & 1 ? level : 0);
}

void set_palette16() {
    for (int i = 0; i < PALETTE_SIZE; ++i) lio_color2(i, palette_entry(i, i < 8 ? 15 : 10));
    lio_color2(8, colour_word(7, 7, 7));
}

void set_palette8() {
    for (int i = 0; i < PALETTE_SIZE; ++i) lio_color2(i, palette_entry(i & 7, 15));
}

// ---------------------------------------------------------------------------
// The graphics BIOS in software. Each function reads its parameters from
// lio_block as the firmware would.

static int block_word(int at) {
    return static_cast<int16_t>(lio_block[static_cast<size_t>(at)] |
                                lio_block[static_cast<size_t>(at + 1)] << 8);
}
static void put_block_word(int at, int value) {
    lio_block[static_cast<size_t>(at)] = static_cast<uint8_t>(value & 0xFF);
    lio_block[static_cast<size_t>(at + 1)] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

static void plot(int x, int y, int colour) {
    if (x < 0 || x >= SCREEN_W || y < 0 || y >= SCREEN_H) return;
    size_t offset = static_cast<size_t>(y * PLANE_ROW_BYTES + x / 8);
    uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
    for (int i = 0; i < plane_count; ++i) {
        uint8_t& b = planes[static_cast<size_t>(i)][offset];
        b = colour & (1 << i) ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
    }
}

// Both end points included.
static void plot_line(int x1, int y1, int x2, int y2, int colour) {
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
    for (;;) {
        plot(x1, y1, colour);
        if (x1 == x2 && y1 == y2) return;
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}

static void plot_box(int x1, int y1, int x2, int y2, int colour) {
    plot_line(x1, y1, x2, y1, colour);
    plot_line(x1, y2, x2, y2, colour);
    plot_line(x1, y1, x1, y2, colour);
    plot_line(x2, y1, x2, y2, colour);
}

static void plot_fill(int x1, int y1, int x2, int y2, int colour) {
    for (int y = std::max(0, y1); y <= std::min(SCREEN_H - 1, y2); ++y)
        for (int x = std::max(0, x1); x <= std::min(SCREEN_W - 1, x2); ++x) plot(x, y, colour);
}

static int gline() {
    int x1 = block_word(0), y1 = block_word(2), x2 = block_word(4), y2 = block_word(6);
    int colour = lio_block[8], kind = lio_block[9], style_switch = lio_block[10];
    if (kind == LIO_KIND_LINE) {
        plot_line(x1, y1, x2, y2, colour);
        return 0;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (kind == LIO_KIND_BOX) {
        plot_box(x1, y1, x2, y2, colour);
    } else if (kind == LIO_KIND_FILL && style_switch == 1) {
        plot_fill(x1, y1, x2, y2, lio_block[11]);  // interior: low byte of the style word
        plot_box(x1, y1, x2, y2, colour);
    } else if (kind == LIO_KIND_FILL) {
        plot_fill(x1, y1, x2, y2, colour);
    } else {
        return 5;  // kinds the firmware does not know
    }
    return 0;
}

static int gscreen() {
    if (lio_block[0] != 0xFF) lio_mode = lio_block[0];
    return 0;
}

static int gcls() {
    for (int i = 0; i < 3; ++i) planes[static_cast<size_t>(i)].fill(0);  // the three standard planes
    return 0;
}

int lio_call(int interrupt) {
    switch (interrupt) {
    case LIO_GINIT: return 0;
    case LIO_GSCREEN: return gscreen();
    case LIO_GCOLOR1: return 0;  // background, border and palette mode have no host meaning
    case LIO_GCOLOR2: palette[lio_block[0] & 15] = static_cast<uint16_t>(block_word(1)); return 0;
    case LIO_GCLS: return gcls();
    case LIO_GLINE: return gline();
    default: return 5;
    }
}

int lio_init() {
    lio_mode = 0;  // the vectors to install have no host counterpart
    return lio_call(LIO_GINIT);
}

int lio_screen(int mode, int sw, int active, int display) {
    lio_block[0] = static_cast<uint8_t>(mode);
    lio_block[1] = static_cast<uint8_t>(sw);
    lio_block[2] = static_cast<uint8_t>(active);
    lio_block[3] = static_cast<uint8_t>(display);
    return lio_call(LIO_GSCREEN);  // the port 68h write that follows has no host counterpart
}

int lio_color1(int background, int border, int foreground, int palette_mode) {
    lio_block[1] = static_cast<uint8_t>(background);
    lio_block[2] = static_cast<uint8_t>(border);
    lio_block[3] = static_cast<uint8_t>(foreground);
    lio_block[4] = static_cast<uint8_t>(palette_mode);
    return lio_call(LIO_GCOLOR1);
}

int lio_color2(int palette_number, uint16_t word) {
    lio_block[0] = static_cast<uint8_t>(palette_number);
    put_block_word(1, word);
    return lio_call(LIO_GCOLOR2);
}

int lio_cls() {
    if (plane_count == 4) planes[3].fill(0);  // GCLS clears only the three standard planes
    return lio_call(LIO_GCLS);
}

int lio_line(int x1, int y1, int x2, int y2, int colour, int kind, int style_switch, int style,
             int tile_length, const uint8_t* tile) {
    put_block_word(0, x1);
    put_block_word(2, y1);
    put_block_word(4, x2);
    put_block_word(6, y2);
    lio_block[8] = static_cast<uint8_t>(colour);
    lio_block[9] = static_cast<uint8_t>(kind);
    lio_block[10] = static_cast<uint8_t>(style_switch);
    put_block_word(11, style);
    lio_block[13] = static_cast<uint8_t>(tile_length);
    (void)tile;  // the tile pointer has no place in a host block; no caller passes one
    return lio_call(LIO_GLINE);
}

// ---------------------------------------------------------------------------
// Glyphs and tiles

void render_glyph(int x, int y, int code) {
    CgGlyph cg{};
    const uint8_t* pattern;
    int width = 8, height = 16;
    if (code < 256) {
        pattern = &ank_font[static_cast<size_t>(std::max(code, 0)) * GLYPH_BYTES];
    } else {
        console_read_glyph(static_cast<uint16_t>(code), &cg);
        height = cg[0] * 8;
        width = cg[1] * 8;
        if (height * width / 8 > CG_GLYPH_SIZE - 2) height = width = 16;  // keep inside the buffer
        pattern = cg.data() + 2;
    }
    int offset = y * PLANE_ROW_BYTES + x / 8, row_bytes = width / 8;
    for (int i = 0; i < plane_count; ++i) {
        uint8_t f = draw_fg & (1 << i) ? 0xFF : 0x00, b = draw_bg & (1 << i) ? 0xFF : 0x00;
        uint8_t* plane = plane_bytes(i);
        for (int r = 0; r < height; ++r)
            for (int k = 0; k < row_bytes; ++k) {
                int at = offset + r * PLANE_ROW_BYTES + k;
                if (at < 0 || at >= PLANE_BYTES) continue;
                uint8_t p = pattern[r * row_bytes + k];
                plane[at] = static_cast<uint8_t>((p & f) | (~p & b));
            }
    }
}

void fill_tile(int x1, int y1, int x2, int y2, int pattern_words, const uint16_t* pattern) {
    int rows = pattern_words / plane_count;
    if (rows <= 0 || x1 > x2 || y1 > y2) return;
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, SCREEN_W - 1), y2 = std::min(y2, SCREEN_H - 1);
    for (int col = x1 / 16; col <= x2 / 16; ++col) {
        // Pixels of this word inside the rectangle; the others keep their value.
        int lo = std::max(x1 - col * 16, 0), hi = std::min(x2 - col * 16, 15);
        uint16_t mask = static_cast<uint16_t>((0xFFFFu >> lo) & (0xFFFFu << (15 - hi)));
        for (int y = y1; y <= y2; ++y) {
            const uint16_t* row = pattern + (y % rows) * plane_count;
            size_t at = static_cast<size_t>((y * 40 + col) * 2);
            for (int i = 0; i < plane_count; ++i) {
                uint8_t* p = plane_bytes(i) + at;
                uint16_t old = static_cast<uint16_t>(p[0] << 8 | p[1]);
                uint16_t word = static_cast<uint16_t>((old & ~mask) | (row[i] & mask));
                p[0] = static_cast<uint8_t>(word >> 8);
                p[1] = static_cast<uint8_t>(word & 0xFF);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Console controls

namespace {
struct UserGlyph {
    uint16_t code;
    CgGlyph glyph;
};
std::vector<UserGlyph> user_glyphs;  // characters redefined through console_define_glyph
}  // namespace

void console_clear_text() {}
void console_cursor_on() {}
void console_cursor_off() {}
void console_kcg_mode(int) {}
void console_fkey_line(bool) {}

void console_read_glyph(uint16_t code, CgGlyph* buffer) {
    for (const auto& u : user_glyphs)
        if (u.code == code) {
            *buffer = u.glyph;
            return;
        }
    KanjiGlyph g;
    kanji_glyph(code, &g);  // an unknown code reads as a blank pattern
    (*buffer)[0] = (*buffer)[1] = 2;
    std::memcpy(buffer->data() + 2, g.data(), g.size());
}

void console_define_glyph(uint16_t code, const CgGlyph* buffer) {
    for (auto& u : user_glyphs)
        if (u.code == code) {
            u.glyph = *buffer;
            return;
        }
    user_glyphs.push_back({code, *buffer});
}
