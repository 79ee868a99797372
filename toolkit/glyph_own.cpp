// The glyphs no font file has, drawn here: the half-width control-code
// abbreviations, arrows and graphic symbols (blocks, lines, corners, shapes)
// of the machine's character set, and the full-width ruled-line pieces of
// Shift-JIS 86A2h-86EDh. Lines sit on the same pixel row and column in every
// cell, so pieces written side by side join into one ruled line.
// Uses nothing but the font records of font.h.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "toolkit/font.h"

namespace {

// Draws glyphs by switching on single pixels in 16-row cells, 8 or 16 pixels wide, through Canvas.
// own_ruled_glyph looks up a full-width piece by its JIS code, and own_ank_glyphs goes through the
// control codes, the arrows and the ANK_SYMBOLS table. Both reach draw_piece for ruled lines,
// which keeps half-width and full-width lines on the same row. Drawing never switches a pixel off,
// so both entry points zero a cell before they draw in it.
constexpr int CELL_H = 16;
// The upper of the two middle rows, 7 and 8. Arrows and rounded corners use it too, so a change
// moves them all together.
constexpr int LINE_ROW = 7;  // horizontal lines of every cell

// Box drawing U+2500 ... U+254B in code order.
constexpr RuledPiece RULED_PIECES[RULED_COUNT] = {
    {0, 0, 1, 1, 0}, {0, 0, 2, 2, 0}, {1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}, {0, 0, 1, 1, 3}, {0, 0, 2, 2, 3},
    {1, 1, 0, 0, 3}, {2, 2, 0, 0, 3}, {0, 0, 1, 1, 4}, {0, 0, 2, 2, 4}, {1, 1, 0, 0, 4}, {2, 2, 0, 0, 4},
    {0, 1, 0, 1, 0}, {0, 1, 0, 2, 0}, {0, 2, 0, 1, 0}, {0, 2, 0, 2, 0}, {0, 1, 1, 0, 0}, {0, 1, 2, 0, 0},
    {0, 2, 1, 0, 0}, {0, 2, 2, 0, 0}, {1, 0, 0, 1, 0}, {1, 0, 0, 2, 0}, {2, 0, 0, 1, 0}, {2, 0, 0, 2, 0},
    {1, 0, 1, 0, 0}, {1, 0, 2, 0, 0}, {2, 0, 1, 0, 0}, {2, 0, 2, 0, 0}, {1, 1, 0, 1, 0}, {1, 1, 0, 2, 0},
    {2, 1, 0, 1, 0}, {1, 2, 0, 1, 0}, {2, 2, 0, 1, 0}, {2, 1, 0, 2, 0}, {1, 2, 0, 2, 0}, {2, 2, 0, 2, 0},
    {1, 1, 1, 0, 0}, {1, 1, 2, 0, 0}, {2, 1, 1, 0, 0}, {1, 2, 1, 0, 0}, {2, 2, 1, 0, 0}, {2, 1, 2, 0, 0},
    {1, 2, 2, 0, 0}, {2, 2, 2, 0, 0}, {0, 1, 1, 1, 0}, {0, 1, 2, 1, 0}, {0, 1, 1, 2, 0}, {0, 1, 2, 2, 0},
    {0, 2, 1, 1, 0}, {0, 2, 2, 1, 0}, {0, 2, 1, 2, 0}, {0, 2, 2, 2, 0}, {1, 0, 1, 1, 0}, {1, 0, 2, 1, 0},
    {1, 0, 1, 2, 0}, {1, 0, 2, 2, 0}, {2, 0, 1, 1, 0}, {2, 0, 2, 1, 0}, {2, 0, 1, 2, 0}, {2, 0, 2, 2, 0},
    {1, 1, 1, 1, 0}, {1, 1, 2, 1, 0}, {1, 1, 1, 2, 0}, {1, 1, 2, 2, 0}, {2, 1, 1, 1, 0}, {1, 2, 1, 1, 0},
    {2, 2, 1, 1, 0}, {2, 1, 2, 1, 0}, {2, 1, 1, 2, 0}, {1, 2, 2, 1, 0}, {1, 2, 1, 2, 0}, {2, 1, 2, 2, 0},
    {1, 2, 2, 2, 0}, {2, 2, 2, 1, 0}, {2, 2, 1, 2, 0}, {2, 2, 2, 2, 0},
};

// A cell being drawn: width 8 or 16, rows of width / 8 bytes.
struct Canvas {
    // Borrowed memory of 16 * width / 8 bytes: 16 for a half-width cell, 32 for a full-width one.
    uint8_t* rows;
    int width;
    // Pixels outside the cell are dropped. With width 16, pixel (9, 2) is byte 2 * 2 + 1 = 5, mask
    // 40h.
    void set(int x, int y) {
        if (x < 0 || x >= width || y < 0 || y >= CELL_H) return;
        rows[y * (width / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    void fill(int x0, int y0, int x1, int y1) {  // both corners included
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y);
    }
};

// Offsets across the centre line of the strokes of a line of weight w
// (light one stroke, heavy three, double two apart), and how far a line of
// weight w reaches either side, where the crossing lines must meet it.
struct Strokes {
    // How many entries of `offsets` are in use; the rest are zero and must not be drawn.
    int count;
    int offsets[3];
};
// Indexed by the arm weights 0 to 3 of RuledPiece; weight 0 has no strokes, so an absent arm draws
// nothing.
constexpr Strokes STROKES[4] = {{0, {}}, {1, {0}}, {3, {-1, 0, 1}}, {2, {-2, 2}}};
// Equals the largest offset in STROKES for the same weight, so the two must change together or
// crossings would show gaps or stubs.
int reach(int w) { return w == 0 || w == 1 ? 0 : w == 2 ? 1 : 2; }

// Each arm runs from the cell edge to the far side of the lines crossing it.
void draw_piece(Canvas c, const RuledPiece& p) {
    // The left of the two middle columns: 7 in a 16-pixel cell, 3 in an 8-pixel one.
    int cx = c.width / 2 - 1, cy = LINE_ROW;
    // Opposite arms may differ in weight; the heavier one decides how far the crossing arms have
    // to run.
    int vw = std::max(p.up, p.down), hw = std::max(p.left, p.right);
    auto across = [&](int w, auto stroke) {
        for (int k = 0; k < STROKES[w].count; ++k) stroke(STROKES[w].offsets[k]);
    };
    // A light left arm meeting a heavy vertical in a 16-pixel cell covers columns 0 to 7 + 1 = 8,
    // the far side of the heavy line. With no vertical it stops at the centre column, where the
    // right arm takes over.
    across(p.left, [&](int o) { c.fill(0, cy + o, cx + reach(vw), cy + o); });
    across(p.right, [&](int o) { c.fill(cx - reach(vw), cy + o, c.width - 1, cy + o); });
    across(p.up, [&](int o) { c.fill(cx + o, 0, cx + o, cy + reach(hw)); });
    across(p.down, [&](int o) { c.fill(cx + o, cy - reach(hw), cx + o, CELL_H - 1); });
}

// Dashed straight line: `dashes` dashes per cell, each followed by a gap.
void draw_dashed(Canvas c, const RuledPiece& p) {
    // Dashed pieces are straight with equal weights on both arms, so one arm gives the direction
    // and the weight.
    bool vertical = p.up != 0;
    int w = vertical ? p.up : p.left, length = vertical ? CELL_H : c.width;
    // The gap is a third of the period plus one pixel. With 4 dashes over 16 pixels the period is
    // 4 and 2 pixels are on: 0-1, 4-5, 8-9 and 12-13. A `dashes` of 0 would divide by zero;
    // own_ruled_glyph calls this only for nonzero values.
    int period = length / p.dashes, on = period - (period >= 4 ? period / 3 + 1 : 1);
    int centre = vertical ? c.width / 2 - 1 : LINE_ROW;
    for (int i = 0; i < length; ++i) {
        if (i % period >= on) continue;
        // Heavy dashes are three pixels thick, the same offsets as weight 2 in STROKES, so they
        // line up with undashed heavy lines.
        for (int t = (w == 2 ? -1 : 0); t <= (w == 2 ? 1 : 0); ++t) {
            if (vertical)
                c.set(centre + t, i);
            else
                c.set(i, centre + t);
        }
    }
}

// --- half-width symbols ------------------------------------------------

enum Shape : uint8_t {
    SH_NONE,
    SH_LOWER,
    SH_LEFT,
    SH_UPPER,
    SH_RIGHT,
    SH_PIECE,
    SH_ROUND,
    SH_TRIANGLE,
    SH_BITMAP,
    SH_CIRCLE,
    SH_RING,
    SH_DIAGONAL,
    SH_QUADRANTS,
    SH_SHADE,
    SH_SQUARE,
};

// One half-width symbol: how to draw it and the Unicode character it stands for. The meaning of
// `a` depends on `shape`, and `piece` is read for SH_PIECE and SH_ROUND alone.
struct AnkSymbol {
    uint8_t code;
    char32_t unicode;
    Shape shape;
    uint8_t a;         // eighths of a block, quadrant bits, corner or shade level
    RuledPiece piece;  // for line pieces
};

// Builds an undashed piece; the casts are needed because braces do not accept a narrowing from int
// to uint8_t.
constexpr RuledPiece P(int u, int d, int l, int r) {
    return RuledPiece{static_cast<uint8_t>(u), static_cast<uint8_t>(d), static_cast<uint8_t>(l),
                      static_cast<uint8_t>(r), 0};
}

// Drawing and the Unicode lookup both scan this table and compare or use `code`, so the order of
// the entries does not matter, but a repeated code would draw over the earlier symbol.
constexpr AnkSymbol ANK_SYMBOLS[] = {
    {0x80, U'▁', SH_LOWER, 1, {}},
    {0x81, U'▂', SH_LOWER, 2, {}},
    {0x82, U'▃', SH_LOWER, 3, {}},
    {0x83, U'▄', SH_LOWER, 4, {}},
    {0x84, U'▅', SH_LOWER, 5, {}},
    {0x85, U'▆', SH_LOWER, 6, {}},
    {0x86, U'▇', SH_LOWER, 7, {}},
    {0x87, U'█', SH_LOWER, 8, {}},
    {0x88, U'▉', SH_LEFT, 7, {}},
    {0x89, U'▊', SH_LEFT, 6, {}},
    {0x8A, U'▋', SH_LEFT, 5, {}},
    {0x8B, U'▌', SH_LEFT, 4, {}},
    {0x8C, U'▍', SH_LEFT, 3, {}},
    {0x8D, U'▎', SH_LEFT, 2, {}},
    {0x8E, U'▏', SH_LEFT, 1, {}},
    {0x8F, U'┼', SH_PIECE, 0, P(1, 1, 1, 1)},
    {0x90, U'┴', SH_PIECE, 0, P(1, 0, 1, 1)},
    {0x91, U'┬', SH_PIECE, 0, P(0, 1, 1, 1)},
    {0x92, U'┤', SH_PIECE, 0, P(1, 1, 1, 0)},
    {0x93, U'├', SH_PIECE, 0, P(1, 1, 0, 1)},
    {0x94, U'▔', SH_UPPER, 1, {}},
    {0x95, U'─', SH_PIECE, 0, P(0, 0, 1, 1)},
    {0x96, U'│', SH_PIECE, 0, P(1, 1, 0, 0)},
    {0x97, U'▕', SH_RIGHT, 1, {}},
    {0x98, U'┌', SH_PIECE, 0, P(0, 1, 0, 1)},
    {0x99, U'┐', SH_PIECE, 0, P(0, 1, 1, 0)},
    {0x9A, U'└', SH_PIECE, 0, P(1, 0, 0, 1)},
    {0x9B, U'┘', SH_PIECE, 0, P(1, 0, 1, 0)},
    {0x9C, U'╭', SH_ROUND, 0, P(0, 1, 0, 1)},
    {0x9D, U'╮', SH_ROUND, 0, P(0, 1, 1, 0)},
    {0x9E, U'╰', SH_ROUND, 0, P(1, 0, 0, 1)},
    {0x9F, U'╯', SH_ROUND, 0, P(1, 0, 1, 0)},
    {0xE0, U'═', SH_PIECE, 0, P(0, 0, 3, 3)},
    {0xE1, U'╞', SH_PIECE, 0, P(1, 1, 0, 3)},
    {0xE2, U'╪', SH_PIECE, 0, P(1, 1, 3, 3)},
    {0xE3, U'╡', SH_PIECE, 0, P(1, 1, 3, 0)},
    {0xE4, U'◢', SH_TRIANGLE, 0, {}},
    {0xE5, U'◣', SH_TRIANGLE, 1, {}},
    {0xE6, U'◥', SH_TRIANGLE, 2, {}},
    {0xE7, U'◤', SH_TRIANGLE, 3, {}},
    {0xE8, U'♠', SH_BITMAP, 0, {}},
    {0xE9, U'♥', SH_BITMAP, 1, {}},
    {0xEA, U'♦', SH_BITMAP, 2, {}},
    {0xEB, U'♣', SH_BITMAP, 3, {}},
    {0xEC, U'●', SH_CIRCLE, 0, {}},
    {0xED, U'○', SH_RING, 0, {}},
    {0xEE, U'╱', SH_DIAGONAL, 1, {}},
    {0xEF, U'╲', SH_DIAGONAL, 2, {}},
    {0xF0, U'╳', SH_DIAGONAL, 3, {}},
    {0xF1, U'▘', SH_QUADRANTS, 1, {}},
    {0xF2, U'▝', SH_QUADRANTS, 2, {}},
    {0xF3, U'▖', SH_QUADRANTS, 4, {}},
    {0xF4, U'▗', SH_QUADRANTS, 8, {}},
    {0xF5, U'▚', SH_QUADRANTS, 9, {}},
    {0xF6, U'▞', SH_QUADRANTS, 6, {}},
    {0xF7, U'▀', SH_QUADRANTS, 3, {}},
    {0xF8, U'▐', SH_QUADRANTS, 10, {}},
    {0xF9, U'░', SH_SHADE, 1, {}},
    {0xFA, U'▒', SH_SHADE, 2, {}},
    {0xFB, U'▓', SH_SHADE, 3, {}},
    {0xFC, U'■', SH_SQUARE, 0, {}},
};

// Card suits, 8 x 8, drawn in rows 4-11.
constexpr uint8_t SUITS[4][8] = {
    {0x10, 0x38, 0x7C, 0xFE, 0xFE, 0x54, 0x10, 0x38},
    {0x6C, 0xFE, 0xFE, 0xFE, 0x7C, 0x38, 0x10, 0x00},
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},
    {0x38, 0x38, 0xD6, 0xFE, 0xD6, 0x10, 0x38, 0x00},
};

// Expects an 8-pixel-wide canvas, since the column numbers below are fixed for that width.
void draw_symbol(Canvas c, const AnkSymbol& s) {
    switch (s.shape) {
    // An eighth of the height is two rows: a = 3 fills rows 10 to 15. Across the width an eighth
    // is one column, so the left and right blocks use `a` without doubling.
    case SH_LOWER: c.fill(0, CELL_H - 2 * s.a, 7, CELL_H - 1); break;
    case SH_UPPER: c.fill(0, 0, 7, 2 * s.a - 1); break;
    case SH_LEFT: c.fill(0, 0, s.a - 1, CELL_H - 1); break;
    case SH_RIGHT: c.fill(8 - s.a, 0, 7, CELL_H - 1); break;
    case SH_PIECE: draw_piece(c, s.piece); break;
    case SH_ROUND: {
        // A corner with its point cut off diagonally.
        int cx = 3, cy = LINE_ROW;
        // Point from the centre towards the two open arms, right or left and down or up.
        int sx = s.piece.right ? 1 : -1, sy = s.piece.down ? 1 : -1;
        if (s.piece.right) c.fill(cx + 2, cy, 7, cy);
        if (s.piece.left) c.fill(0, cy, cx - 2, cy);
        if (s.piece.down) c.fill(cx, cy + 2, cx, CELL_H - 1);
        if (s.piece.up) c.fill(cx, 0, cx, cy - 2);
        // The arms start two pixels from the centre and this pixel bridges them. For an arm right
        // and an arm down they start at (5, 7) and (3, 9), and the bridge is (4, 8).
        c.set(cx + sx, cy + sy);
        break;
    }
    case SH_TRIANGLE:
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < 8; ++x) {
                // Mirroring the coordinates lets one test serve the four corners: `a` 0 fills
                // bottom right, 1 bottom left, 2 top right and 3 top left.
                int fx = s.a == 0 || s.a == 2 ? x : 7 - x;  // measured from the filled side
                int fy = s.a <= 1 ? y : CELL_H - 1 - y;
                // Tests the pixel's centre against the cell's diagonal in whole numbers. For `a` 0
                // the bottom row is full, as x = 0 gives 16 + 248 = 264, not below 256; the top
                // row is empty, as x = 7 gives 240 + 8 = 248.
                if ((2 * fx + 1) * CELL_H + (2 * fy + 1) * 8 >= 2 * 8 * CELL_H) c.set(x, y);
            }
        break;
    case SH_BITMAP:
        // The 8 x 8 pattern is moved down by 4 rows, which centres it in the 16-row cell.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                if (SUITS[s.a][y] & (0x80 >> x)) c.set(x, y + 4);
        break;
    case SH_CIRCLE:
    case SH_RING:
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < 8; ++x) {
                // The centre lies between pixels, at (3.5, 7.5); doubling the distances keeps them
                // whole.
                int dx = 2 * x - 7, dy = 2 * y - 15, d = dx * dx + dy * dy;  // doubled units
                // 49 is the square of 7, a radius of 3.5 pixels. Pixel (1, 7) gives 25 + 1 = 26
                // and belongs to the ring, while (2, 7) gives 9 + 1 = 10 and falls in its hole.
                bool inside = d <= 49, core = d <= 20;
                if (inside && (s.shape == SH_CIRCLE || !core)) c.set(x, y);
            }
        break;
    case SH_DIAGONAL:
        for (int y = 0; y < CELL_H; ++y) {
            // The cell is twice as high as wide, so each column takes two rows. Bit 0 draws the
            // stroke rising to the right, bit 1 the falling one, and 3 gives the cross.
            if (s.a & 1) c.set((CELL_H - 1 - y) / 2, y);
            if (s.a & 2) c.set(y / 2, y);
        }
        break;
    case SH_QUADRANTS:
        // One bit per quarter: 1 top left, 2 top right, 4 bottom left, 8 bottom right. Thus 9 is a
        // diagonal pair and 10 the right half.
        if (s.a & 1) c.fill(0, 0, 3, 7);
        if (s.a & 2) c.fill(4, 0, 7, 7);
        if (s.a & 4) c.fill(0, 8, 3, 15);
        if (s.a & 8) c.fill(4, 8, 7, 15);
        break;
    case SH_SHADE:
        for (int y = 0; y < CELL_H; ++y)
            for (int x = 0; x < 8; ++x) {
                bool even = (x + y) % 2 == 0;
                // Level 1 lights one pixel in four (even x on even rows), level 2 a checkerboard,
                // and level 3 all but odd x on even rows, three in four. The patterns repeat every
                // 2 pixels, so neighbouring cells join without a seam.
                bool on = s.a == 1 ? even && y % 2 == 0 : s.a == 2 ? even : !(!even && y % 2 == 0);
                if (on) c.set(x, y);
            }
        break;
    case SH_SQUARE: c.fill(1, 4, 6, 11); break;
    case SH_NONE: break;
    }
}

// Control codes 01h-1Bh show two small letters: the first top left, the
// second bottom right.
constexpr const char* CONTROL_NAMES[27] = {
    "SH", "SX", "EX", "ET", "EQ", "AK", "BL", "BS", "HT", "LF", "HM", "CL", "CR", "SO",
    "SI", "DE", "D1", "D2", "D3", "D4", "NK", "SN", "EB", "CN", "EM", "SB", "EC",
};

// 3 x 5 letters: five rows of three bits, top row in the high bits.
struct MiniLetter {
    char c;
    uint16_t bits;
};
// Packs the rows from the top down, three bits each, the leftmost pixel highest. Arguments must be
// 0 to 7, or they would spill into the row above.
constexpr uint16_t mini(int a, int b, int c, int d, int e) {
    return static_cast<uint16_t>(a << 12 | b << 9 | c << 6 | d << 3 | e);
}
constexpr MiniLetter MINI_LETTERS[] = {
    {'A', mini(2, 5, 7, 5, 5)}, {'B', mini(6, 5, 6, 5, 6)}, {'C', mini(3, 4, 4, 4, 3)},
    {'D', mini(6, 5, 5, 5, 6)}, {'E', mini(7, 4, 6, 4, 7)}, {'H', mini(5, 5, 7, 5, 5)},
    {'I', mini(7, 2, 2, 2, 7)}, {'K', mini(5, 5, 6, 5, 5)}, {'L', mini(4, 4, 4, 4, 7)},
    {'M', mini(5, 7, 7, 5, 5)}, {'N', mini(6, 5, 5, 5, 5)}, {'O', mini(2, 5, 5, 5, 2)},
    {'Q', mini(2, 5, 5, 6, 3)}, {'R', mini(6, 5, 6, 5, 5)}, {'S', mini(3, 4, 2, 1, 6)},
    {'T', mini(7, 2, 2, 2, 2)}, {'X', mini(5, 5, 2, 5, 5)}, {'1', mini(2, 6, 2, 2, 7)},
    {'2', mini(6, 1, 2, 4, 7)}, {'3', mini(6, 1, 2, 1, 6)}, {'4', mini(5, 5, 7, 1, 1)},
};

// Finds the letter by a scan and copies its 3 x 5 pixels with the top left at (x0, y0). The top
// left pixel is bit 4 * 3 + 2 = 14 of the pattern.
void draw_mini(Canvas c, char letter, int x0, int y0) {
    for (const auto& m : MINI_LETTERS) {
        if (m.c != letter) continue;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                if (m.bits & (1 << ((4 - y) * 3 + (2 - x)))) c.set(x0 + x, y0 + y);
    }
}

void draw_arrow(Canvas c, int direction) {  // 0 right, 1 left, 2 up, 3 down
    // The shaft is 7 pixels long: columns 0 to 6 of the line row, or rows 4 to 10 of column 3.
    for (int i = 0; i < 7; ++i) {
        if (direction < 2)
            c.set(i, LINE_ROW);
        else
            c.set(3, 4 + i);
    }
    // Each step goes one pixel back from the tip and one further out to both sides. The tip itself
    // is the end of the shaft, such as (6, 7) for right and (3, 4) for up.
    for (int k = 1; k <= 3; ++k) {
        switch (direction) {
        case 0: c.set(6 - k, LINE_ROW - k), c.set(6 - k, LINE_ROW + k); break;
        case 1: c.set(k, LINE_ROW - k), c.set(k, LINE_ROW + k); break;
        case 2: c.set(3 - k, 4 + k), c.set(3 + k, 4 + k); break;
        default: c.set(3 - k, 10 - k), c.set(3 + k, 10 - k); break;
        }
    }
}

// Same order as the directions of draw_arrow, and so as codes 1Ch to 1Fh; changing one order means
// changing the other.
constexpr char32_t ARROWS[4] = {U'→', U'←', U'↑', U'↓'};

}  // namespace

// Covers 2C24h to 2C6Fh. The pointer refers to the constant table, so it stays valid and is not to
// be freed.
const RuledPiece* ruled_piece(uint16_t jis) {
    if (jis < RULED_JIS_FIRST || jis >= RULED_JIS_FIRST + RULED_COUNT) return nullptr;
    return &RULED_PIECES[jis - RULED_JIS_FIRST];
}

bool own_ruled_glyph(uint16_t jis, KanjiGlyph* out) {
    const RuledPiece* piece = ruled_piece(jis);
    // For a code outside the range `out` is left untouched; kanji_glyph relies on having cleared
    // it itself.
    if (piece == nullptr) return false;
    out->fill(0);
    const RuledPiece& p = *piece;
    Canvas c{out->data(), 16};
    if (p.dashes)
        draw_dashed(c, p);
    else
        draw_piece(c, p);
    return true;
}

void own_ank_glyphs(AnkFont* font) {
    // Zeroes the glyph's 16 bytes and returns a canvas over them inside `font`. Anything the font
    // file put there is replaced, so this has to run after the font's own glyphs are copied.
    auto cell = [font](int code) {
        uint8_t* rows = &font->bytes[static_cast<size_t>(code) * 16];
        std::memset(rows, 0, 16);
        return Canvas{rows, 8};
    };
    for (int code = 0x01; code <= 0x1B; ++code) {
        Canvas c = cell(code);
        // The first letter takes columns 0-2 and rows 2-6, the second columns 4-6 and rows 9-13,
        // so they do not touch. Code 01h uses entry 0, hence code - 1.
        draw_mini(c, CONTROL_NAMES[code - 1][0], 0, 2);
        draw_mini(c, CONTROL_NAMES[code - 1][1], 4, 9);
    }
    // The loop index is both the offset from 1Ch and the direction: right, left, up, down.
    for (int i = 0; i < 4; ++i) draw_arrow(cell(0x1C + i), i);
    for (const auto& s : ANK_SYMBOLS) draw_symbol(cell(s.code), s);
}

char32_t own_ank_unicode(uint8_t code) {
    // The control picture block runs parallel to the codes: 1Bh gives U+241B.
    if (code >= 0x01 && code <= 0x1B) return 0x2400 + code;  // control pictures
    if (code >= 0x1C && code <= 0x1F) return ARROWS[code - 0x1C];
    for (const auto& s : ANK_SYMBOLS)
        if (s.code == code) return s.unicode;
    // Reached for codes this unit does not draw, such as 00h, letters and kana.
    return 0;
}
