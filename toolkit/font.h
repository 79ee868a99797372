// Fonts: the half-width set (AnkFont) and the 16 x 16 full-width glyphs by JIS
// code, read from X11 PCF files (gzip'd or plain) at toolkit start, and the
// machine glyphs no font has (glyph_own.cpp): the half-width graphic symbols
// and the ruled-line pieces of Shift-JIS 86A2h-86EDh.
//
// PCF files are outside input: every offset and count is checked against the
// data before use, and a file that does not parse is refused as a whole.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr const char* FONT_ANK_DEFAULT = "/usr/share/fonts/X11/misc/shnm8x16r.pcf.gz";
constexpr const char* FONT_KANJI_DEFAULT = "/usr/share/fonts/X11/misc/shnmk16.pcf.gz";

// 256 glyphs of 8 x 16, one byte per row, top row first, bit 7 leftmost.
struct AnkFont {
    std::array<uint8_t, 4096> bytes;
};

// 16 x 16 glyphs, two bytes per row (left byte first), for the JIS rows and
// cells 21h-7Eh; `present` tells which codes have a glyph.
constexpr int JIS_SIDE = 94;
constexpr int KANJI_GLYPH_BYTES = 32;
struct KanjiFont {
    std::vector<uint8_t> bytes;  // JIS_SIDE * JIS_SIDE glyphs
    std::vector<bool> present;
};
using KanjiGlyph = std::array<uint8_t, KANJI_GLYPH_BYTES>;

// Glyphs of a parsed PCF font drawn into cells of cell_w x cell_h (8 or 16 x
// 16), keyed by encoding (byte1 << 8 | byte2, or the single byte).
struct PcfCell {
    uint16_t code;
    std::array<uint8_t, KANJI_GLYPH_BYTES> rows;  // cell_w / 8 bytes per row
};

// Parses PCF data into cells; false when the data is not a usable PCF font.
bool pcf_parse(std::span<const uint8_t> data, int cell_w, int cell_h, std::vector<PcfCell>* out);
// Reads a whole file, gunzipping it when compressed; false when unreadable.
bool font_read_file(const char* path, std::vector<uint8_t>* out);

// The half-width set: the font's JIS X 0201 glyphs for 20h-7Eh and A1h-DFh,
// our own glyphs for the control codes, arrows and graphic symbols, blanks
// for 00h, 7Fh, A0h and FDh-FFh.
bool font_load_ank(const char* path, AnkFont* out);
bool font_load_kanji(const char* path, KanjiFont* out);

// Loads both fonts from their paths (RUFELI_ANK_FONT and RUFELI_KANJI_FONT
// override the defaults) into font_ank and font_kanji. On failure writes a
// one-line reason naming the file into *why.
bool fonts_load(std::string* why);
extern AnkFont font_ank;
extern KanjiFont font_kanji;
extern int font_generation;  // counts successful loads (the text dump caches by it)

// The full-width glyph of a JIS code: our own ruled-line pieces, else the
// font; false (and a blank glyph) when neither has one.
bool kanji_glyph(uint16_t jis, KanjiGlyph* out);

// ---------------------------------------------------------------------------
// Our own glyphs (glyph_own.cpp)

// Ruled-line pieces: Shift-JIS 86A2h + i is JIS 2C24h + i and shows the box
// drawing character U+2500 + i, for i = 0 ... RULED_COUNT - 1.
constexpr uint16_t RULED_JIS_FIRST = 0x2C24;
constexpr int RULED_COUNT = 0x4C;
// Arm weights of a ruled-line piece: 0 none, 1 light, 2 heavy, 3 double.
struct RuledPiece {
    uint8_t up, down, left, right;
    uint8_t dashes;  // 3 or 4 for the dashed straight lines, 0 otherwise
};
// The piece a JIS code shows; nullptr outside the ruled-line range.
const RuledPiece* ruled_piece(uint16_t jis);
bool own_ruled_glyph(uint16_t jis, KanjiGlyph* out);
// Draws our half-width glyphs (01h-1Fh, 80h-9Fh, E0h-FCh) into the set.
void own_ank_glyphs(AnkFont* font);
// The Unicode character an own half-width glyph stands for; 0 for other codes.
char32_t own_ank_unicode(uint8_t code);
