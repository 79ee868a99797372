// The display layer: the 640 x 400 screen as four bit planes in memory, the
// palette, the graphics BIOS calls (LIO) carried out in software over the
// planes, glyph drawing from the half-width font and the full-width glyph
// source, the pattern fill of the desktop and the console controls that touch
// the screen. The start and stop of the whole toolkit are in toolkit.h.
//
// Everything here works on the plane bytes; the host backends only read them
// (display_to_rgba) to show or save the screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Screen surface

constexpr int SCREEN_W = 640;
constexpr int SCREEN_H = 400;
constexpr int DESKTOP_H = 384;       // the rows above the bottom text row
constexpr int PLANE_ROW_BYTES = 80;  // one bit per pixel, bit 7 leftmost
constexpr int PLANE_BYTES = 32000;   // offset of pixel (x, y): y * 80 + x / 8
constexpr int PLANE_MAX = 4;

// Plane 0 blue, 1 red, 2 green, 3 the fourth plane; bit i of a colour number is
// the pixel's bit in plane i.
using Plane = std::array<uint8_t, PLANE_BYTES>;
extern std::array<Plane, PLANE_MAX> planes;
extern int plane_count;  // 3 or 4; every loop runs over planes 0 .. plane_count - 1

inline uint8_t* plane_bytes(int i) { return planes[static_cast<size_t>(i)].data(); }

// Colour number of one pixel (tests and the text dump read pixels this way).
int pixel_colour(int x, int y);

// ---------------------------------------------------------------------------
// Palette: 16 colour words as handed to GCOLOR2, green in bits 8-11, red in
// bits 4-7, blue in bits 0-3.

constexpr int PALETTE_SIZE = 16;
extern std::array<uint16_t, PALETTE_SIZE> palette;

constexpr uint16_t colour_word(int r, int g, int b) {
    return static_cast<uint16_t>((g & 15) << 8 | (r & 15) << 4 | (b & 15));
}
void set_palette16();
void set_palette8();

// 640 x 400 pixels as R, G, B, A bytes (4-bit intensities scaled to 8 bits),
// rows top first; `out` must hold SCREEN_W * SCREEN_H * 4 bytes.
void display_to_rgba(uint8_t* out);
// The 8-bit R, G, B of palette entry `colour`.
void palette_rgb(int colour, uint8_t* r, uint8_t* g, uint8_t* b);

// ---------------------------------------------------------------------------
// Drawing state

extern int draw_fg;  // colours of render_glyph; initially 7 on 0
extern int draw_bg;

// ---------------------------------------------------------------------------
// LIO: one parameter block reused by every call, filled by the wrappers and
// read by the software graphics BIOS behind lio_call. Each wrapper returns
// the status byte (0 for success); no caller acts on it.

constexpr int LIO_GINIT = 0xA0;
constexpr int LIO_GSCREEN = 0xA1;
constexpr int LIO_GCOLOR1 = 0xA3;
constexpr int LIO_GCOLOR2 = 0xA4;
constexpr int LIO_GCLS = 0xA5;
constexpr int LIO_GLINE = 0xA7;

constexpr int LIO_KIND_LINE = 0;
constexpr int LIO_KIND_BOX = 1;
constexpr int LIO_KIND_FILL = 2;

constexpr int LIO_BLOCK_SIZE = 18;
extern std::array<uint8_t, LIO_BLOCK_SIZE> lio_block;
extern uint8_t lio_mode;  // last screen mode GSCREEN accepted

int lio_call(int interrupt);
int lio_init();
int lio_screen(int mode, int sw, int active, int display);
int lio_color1(int background, int border, int foreground, int palette_mode);
int lio_color2(int palette_number, uint16_t colour_word);
int lio_cls();
// Pixel coordinates, both ends included. kind 0 line, 1 box outline, 2 filled
// box; with kind 2 and style_switch 1 the interior takes the colour in the low
// byte of `style` and the border `colour`.
int lio_line(int x1, int y1, int x2, int y2, int colour, int kind, int style_switch, int style,
             int tile_length, const uint8_t* tile);

// ---------------------------------------------------------------------------
// Glyphs

constexpr int GLYPH_BYTES = 16;  // 8 x 16, one byte per row
constexpr int ANK_FONT_SIZE = 256 * GLYPH_BYTES;
extern std::array<uint8_t, ANK_FONT_SIZE> ank_font;  // the run-time copy

// Character generator layout: two size bytes (height and width in units of 8
// pixels) and the pattern, rows top first, width / 8 bytes per row.
constexpr int CG_GLYPH_SIZE = 34;
using CgGlyph = std::array<uint8_t, CG_GLYPH_SIZE>;

// The user character loaded at start (a framed return-key arrow) and its JIS code.
constexpr uint16_t RETURN_GLYPH_CODE = 0x765D;
extern const CgGlyph return_glyph;

// Draws one glyph with its top-left pixel at (x, y), x a multiple of 8, in
// draw_fg on draw_bg: codes below 256 from ank_font, others JIS codes of
// full-width characters from the character generator.
void render_glyph(int x, int y, int code);

// Fills the rectangle (both corners included) with a 16-pixel-wide pattern:
// pattern_words / plane_count rows of plane_count words, one per plane; bit 15
// of a word is its leftmost pixel, so its high byte is the left 8 pixels.
// Pixel row y takes pattern row y mod the row count.
void fill_tile(int x1, int y1, int x2, int y2, int pattern_words, const uint16_t* pattern);

// The desktop tile: 16 x 16 pixels, four planes, 64 words.
constexpr int DESKTOP_TILE_WORDS = 64;
extern const std::array<uint16_t, DESKTOP_TILE_WORDS> desktop_tile;

// ---------------------------------------------------------------------------
// Console controls. The host has no text layer, text cursor, access modes or
// function-key line: those calls do nothing. The character generator is the
// loaded full-width font plus the user-defined characters.

void console_clear_text();
void console_cursor_on();
void console_cursor_off();
void console_kcg_mode(int mode);
void console_read_glyph(uint16_t code, CgGlyph* buffer);
void console_define_glyph(uint16_t code, const CgGlyph* buffer);
void console_fkey_line(bool shown);
