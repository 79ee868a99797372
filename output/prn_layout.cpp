// Reads a printer stream into pages (see prn_layout.h). The commands
// understood are those the reports send: ESC "c1" (initialise), ESC ">" and
// ESC "]" (nothing to see on paper), ESC "T" nn (line pitch), ESC "L" nnn
// (left margin), ESC "(" n,n... "." (tab stops), HT, CR, LF and FF. Any other
// ESC sequence is skipped as ESC and one byte; other control bytes are
// skipped. Uses the ruled-line pieces of the toolkit's font module.
#include "output/prn_layout.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include "toolkit/font.h"
#include "toolkit/sjis.h"

namespace {

constexpr uint8_t ESC = 0x1B;
constexpr size_t TAB_STOPS_MAX = 32;
constexpr size_t NUMBER_DIGITS_MAX = 6;
constexpr int32_t COLUMN_MAX = PRN_CARRIAGE_WIDTH / PRN_COLUMN;

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_trail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool is_half_width(uint8_t b) { return (b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF); }

struct Printer {
    std::span<const uint8_t> in;
    size_t at = 0;
    PrnLayout out{{}, PRN_CARRIAGE_WIDTH, 0};

    int32_t x = 0, y = PRN_TOP_OF_FORM;
    int32_t margin = 0;
    int32_t pitch = PRN_PITCH_DEFAULT;
    std::vector<int32_t> tabs;  // columns from the margin, ascending
    bool after_text = false;    // a character printed since the last CR, LF or FF
    bool page_used = false;     // something printed or fed on the current page

    PrnPage page;
    std::vector<PrnStroke> pieces;  // this page's ruled arms, merged at its end
    int32_t run_end = -1;           // x where the last text run ends, -1 none open
};

// --- strokes -----------------------------------------------------------

bool is_vertical(const PrnStroke& s) { return s.x0 == s.x1 && s.y0 != s.y1; }
int32_t line_of(const PrnStroke& s) { return is_vertical(s) ? s.x0 : s.y0; }
int32_t start_of(const PrnStroke& s) { return is_vertical(s) ? s.y0 : s.x0; }
int32_t end_of(const PrnStroke& s) { return is_vertical(s) ? s.y1 : s.x1; }
void extend(PrnStroke& s, int32_t end) { (is_vertical(s) ? s.y1 : s.x1) = std::max(end_of(s), end); }

bool same_line(const PrnStroke& a, const PrnStroke& b) {
    return is_vertical(a) == is_vertical(b) && line_of(a) == line_of(b) && a.weight == b.weight &&
        a.dashed == b.dashed;
}

// Joins arms lying on one line that overlap or touch into one stroke.
std::vector<PrnStroke> merge_strokes(std::vector<PrnStroke> arms) {
    auto key = [](const PrnStroke& s) {
        return std::tuple(is_vertical(s), line_of(s), s.weight, s.dashed, start_of(s));
    };
    std::sort(arms.begin(), arms.end(),
              [&](const PrnStroke& a, const PrnStroke& b) { return key(a) < key(b); });
    std::vector<PrnStroke> merged;
    for (const PrnStroke& s : arms) {
        if (!merged.empty() && same_line(merged.back(), s) && start_of(s) <= end_of(merged.back())) {
            extend(merged.back(), end_of(s));
            continue;
        }
        merged.push_back(s);
    }
    return merged;
}

void add_arm(Printer& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t weight, bool dashed) {
    if (weight == 0 || (x0 == x1 && y0 == y1)) return;  // the 86xx pieces have no double lines
    const PrnStroke arm{x0, y0, x1, y1, weight == 1 ? PRN_LIGHT : PRN_HEAVY, dashed};
    // Most arms continue the one before (along a ruled line, down a bar).
    if (!p.pieces.empty() && same_line(p.pieces.back(), arm) && start_of(arm) == end_of(p.pieces.back())) {
        extend(p.pieces.back(), end_of(arm));
        return;
    }
    p.pieces.push_back(arm);
}

// One ruled-line cell: arms from the cell's edges to its centre, so that
// neighbours left and right, and the lines above and below, continue them.
void draw_piece(Printer& p, const RuledPiece& piece) {
    const int32_t left = p.x, right = p.x + PRN_FULL_WIDTH, top = p.y, bottom = p.y + p.pitch;
    const int32_t cx = left + PRN_FULL_WIDTH / 2, cy = top + p.pitch / 2;
    const bool dashed = piece.dashes != 0;
    add_arm(p, left, cy, cx, cy, piece.left, dashed);
    add_arm(p, cx, cy, right, cy, piece.right, dashed);
    add_arm(p, cx, top, cx, cy, piece.up, dashed);
    add_arm(p, cx, cy, cx, bottom, piece.down, dashed);
}

// --- pages -------------------------------------------------------------

void note_extent(Printer& p, int32_t x0, int32_t x1) {
    p.out.left = std::min(p.out.left, x0);
    p.out.right = std::max(p.out.right, x1);
}

void end_page(Printer& p) {
    p.page.strokes = merge_strokes(std::move(p.pieces));
    p.pieces.clear();
    p.out.pages.push_back(std::move(p.page));
    p.page = PrnPage{};
    p.page_used = false;
    p.run_end = -1;
}

void form_feed(Printer& p) {
    end_page(p);
    p.y = PRN_TOP_OF_FORM;
    p.after_text = false;
}

void line_feed(Printer& p) {
    p.page_used = true;
    p.y += p.pitch;
    if (p.y >= PRN_FORM_LENGTH) {
        end_page(p);
        p.y -= PRN_FORM_LENGTH;
    }
}

// --- characters --------------------------------------------------------

// Room for a character of width w at the print position; beyond the
// carriage it is not printed.
bool take_cell(Printer& p, int32_t w) {
    if (p.x + w > PRN_CARRIAGE_WIDTH) return false;
    note_extent(p, p.x, p.x + w);
    p.page_used = true;
    p.after_text = true;
    return true;
}

void put_text(Printer& p, const uint8_t* bytes, uint32_t n, int32_t w) {
    if (!take_cell(p, w)) return;
    const bool blank = (n == 1 && bytes[0] == ' ') || (n == 2 && bytes[0] == 0x81 && bytes[1] == 0x40);
    // Offsets are 32-bit: a page overprinted with gigabytes of text keeps the first four.
    const bool room = p.page.text_bytes.size() + n <= UINT32_MAX;
    if (!blank && room) {
        PrnPage& pg = p.page;
        if (p.run_end != p.x || pg.texts.empty() || pg.texts.back().y != p.y) {
            pg.texts.push_back(PrnText{p.x, p.y, p.pitch, static_cast<uint32_t>(pg.text_bytes.size()), 0});
        }
        pg.text_bytes.append(reinterpret_cast<const char*>(bytes), n);
        pg.texts.back().length += n;
        p.run_end = p.x + w;
    }
    p.x += w;
}

void put_double(Printer& p, uint8_t lead, uint8_t trail) {
    const RuledPiece* piece = ruled_piece(sjis_to_jis(lead, trail));
    if (piece == nullptr) {
        const uint8_t pair[2] = {lead, trail};
        put_text(p, pair, 2, PRN_FULL_WIDTH);
        return;
    }
    if (!take_cell(p, PRN_FULL_WIDTH)) return;
    draw_piece(p, *piece);
    p.x += PRN_FULL_WIDTH;
}

void horizontal_tab(Printer& p) {
    for (int32_t column : p.tabs) {
        const int32_t x = std::min(p.margin + column * PRN_COLUMN, PRN_CARRIAGE_WIDTH);
        if (x >= p.x) {
            p.x = x;
            return;
        }
    }
}

// --- escape sequences --------------------------------------------------

// A run of exactly `digits` decimal digits at the read position.
std::optional<int32_t> fixed_number(Printer& p, size_t digits) {
    if (p.at + digits > p.in.size()) return std::nullopt;
    int32_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const uint8_t b = p.in[p.at + i];
        if (!is_digit(b)) return std::nullopt;
        value = value * 10 + (b - '0');
    }
    p.at += digits;
    return value;
}

// "(" n,n,... "." — stops in columns, a sign allowed; a negative stop is
// taken as the margin. A malformed list sets nothing and is read no further
// than the byte that spoiled it.
void set_tab_stops(Printer& p) {
    std::vector<int32_t> stops;
    size_t i = p.at;
    while (true) {
        bool negative = false;
        if (i < p.in.size() && (p.in[i] == '-' || p.in[i] == '+')) negative = p.in[i++] == '-';
        size_t digits = 0;
        int32_t value = 0;
        while (i < p.in.size() && is_digit(p.in[i]) && digits < NUMBER_DIGITS_MAX) {
            value = value * 10 + (p.in[i++] - '0');
            ++digits;
        }
        if (digits == 0 || i >= p.in.size() || stops.size() == TAB_STOPS_MAX) break;
        stops.push_back(negative ? 0 : std::min(value, COLUMN_MAX));
        const uint8_t end = p.in[i];
        if (end == ',') {
            ++i;
            continue;
        }
        if (end == '.') {
            p.at = i + 1;
            std::sort(stops.begin(), stops.end());
            p.tabs = std::move(stops);
        } else {
            p.at = i;
        }
        return;
    }
    p.at = i;
}

void reset(Printer& p) {
    p.margin = 0;
    p.pitch = PRN_PITCH_DEFAULT;
    p.tabs.clear();
    p.x = 0;
    p.after_text = false;
}

// At p.at the byte after ESC.
void escape(Printer& p) {
    if (p.at >= p.in.size()) return;
    const uint8_t command = p.in[p.at++];
    switch (command) {
    case 'c':
        if (p.at < p.in.size() && p.in[p.at] == '1') {
            ++p.at;
            reset(p);
        }
        break;
    case 'T':
        if (auto n = fixed_number(p, 2)) p.pitch = *n * PRN_PITCH_UNIT;
        break;
    case 'L':
        if (auto n = fixed_number(p, 3)) {
            p.margin = *n * PRN_COLUMN;
            p.x = std::max(p.x, p.margin);
        }
        break;
    case '(': set_tab_stops(p); break;
    default: break;  // ESC ">" and ESC "]" among them: nothing on paper
    }
}

void read_byte(Printer& p) {
    const uint8_t b = p.in[p.at++];
    if (is_half_width(b)) return put_text(p, &b, 1, PRN_HALF_WIDTH);
    if (sjis_is_lead(b)) {
        if (p.at < p.in.size() && is_trail(p.in[p.at])) put_double(p, b, p.in[p.at++]);
        return;
    }
    switch (b) {
    case ESC: escape(p); break;
    case '\t': horizontal_tab(p); break;
    case '\r':
        p.x = p.margin;
        p.after_text = false;
        break;
    case '\n':
        // Straight after text, LF only ends it: the reports put the items
        // of one row side by side with LF between them, CR LF after the last.
        if (!p.after_text) line_feed(p);
        p.after_text = false;
        break;
    case 0x0C: form_feed(p); break;
    default: break;
    }
}

}  // namespace

PrnLayout prn_layout_read(std::span<const uint8_t> stream) {
    Printer p;
    p.in = stream;
    while (p.at < p.in.size()) read_byte(p);
    if (p.page_used) end_page(p);
    return std::move(p.out);
}

int32_t prn_form_width(const PrnLayout& layout) {
    if (layout.left > layout.right) return 8 * PRN_UNITS_PER_INCH;
    return layout.right + layout.left;
}
