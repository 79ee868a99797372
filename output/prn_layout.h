// The printer stream read back as pages: what a printer of the PC-PR201
// family would put on paper for the bytes the reports send. Positioned text
// runs in Shift-JIS and the ruled-line characters (Shift-JIS 86A2h-86EDh)
// turned into strokes, merged so that pieces side by side and line above line
// form long lines and closed boxes.
//
// Geometry, in units of 1/480 inch on both axes: a half-width character is
// 3/40 inch wide and a full-width one 3/20 inch (the printer's 24-dot
// characters at 160 dots an inch); tab stops and the left margin count
// columns of 1/10 inch from the left edge of the form, tab stops measured
// from the left margin; the line pitch is n/120 inch (ESC "T" nn); the form
// is 11 inches long, printing starting PRN_TOP_OF_FORM below its top edge.
//
// The stream is outside input: every sequence is bounded, unknown bytes are
// skipped, and text beyond the carriage width is dropped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

constexpr int32_t PRN_UNITS_PER_INCH = 480;
constexpr int32_t PRN_HALF_WIDTH = 36;
constexpr int32_t PRN_FULL_WIDTH = 72;
constexpr int32_t PRN_COLUMN = 48;
constexpr int32_t PRN_PITCH_UNIT = 4;  // 1/120 inch
constexpr int32_t PRN_PITCH_DEFAULT = 20 * PRN_PITCH_UNIT;
constexpr int32_t PRN_FORM_LENGTH = 11 * PRN_UNITS_PER_INCH;
constexpr int32_t PRN_TOP_OF_FORM = PRN_UNITS_PER_INCH / 2;
constexpr int32_t PRN_CARRIAGE_WIDTH = 15 * PRN_UNITS_PER_INCH;

// A run of characters printed side by side on one line: x of its first
// character, y of the top of its line, the line's pitch, and its Shift-JIS
// bytes in the page's text buffer.
struct PrnText {
    int32_t x;
    int32_t y;
    int32_t pitch;
    uint32_t offset;
    uint32_t length;
};

enum PrnWeight : uint8_t { PRN_LIGHT = 1, PRN_HEAVY = 2 };

// A straight ruled line from (x0, y0) to (x1, y1), horizontal (y0 == y1) or
// vertical (x0 == x1), with x0 <= x1 and y0 <= y1.
struct PrnStroke {
    int32_t x0, y0, x1, y1;
    PrnWeight weight;
    bool dashed;
};

struct PrnPage {
    std::vector<PrnText> texts;
    std::string text_bytes;
    std::vector<PrnStroke> strokes;  // merged, no two overlapping or touching alike
};

// Every page the stream fills, and the horizontal extent of everything
// printed on them (left > right when nothing was).
struct PrnLayout {
    std::vector<PrnPage> pages;
    int32_t left;
    int32_t right;
};

// Reads a whole stream. A page is ended by FF or by feeding past the end of
// the form (the next form goes on where the paper is); the last page counts
// when anything was printed or fed on it.
PrnLayout prn_layout_read(std::span<const uint8_t> stream);

// The advance of the character whose first byte is b.
constexpr int32_t prn_char_width(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? PRN_FULL_WIDTH : PRN_HALF_WIDTH;
}

// Width of the form the job uses: what it printed, with as much room on the
// right as on the left; eight inches when nothing was printed.
int32_t prn_form_width(const PrnLayout& layout);
