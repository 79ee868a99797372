// Tack labels (see tack_labels.h): the settings line of "[タック]", the
// label rows and the walk over the visible cards.
#include "output/tack_labels.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "app/config.h"
#include "engine/engine.h"

const std::array<const char*, 3> honorifics = {"様", "殿", ""};

namespace {

constexpr int LABEL_ITEMS_READ = 9;  // the eighth and ninth are read and not used
constexpr uint8_t PRN_FF = 0x0C;

// A decimal number as the settings line holds it: blanks and tabs skipped,
// an optional sign, digits up to the first other byte; none gives 0. Values
// beyond 16 bits are held at the nearest end.
int16_t label_number(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // The test stops the growth once value has passed 32768, so it can reach at most 32768 *
        // 10 + 9 = 327689 however many digits follow, which fits a long. The remaining digits are
        // stepped over and the clamps below settle the result: "99999" gives 32767, "-99999" gives
        // -32768.
        if (value <= SHRT_MAX + 1L) value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value > SHRT_MAX) value = SHRT_MAX;
    if (value < SHRT_MIN) value = SHRT_MIN;
    return int16_t(value);
}

// Items count from 1 in the order they stand on the settings line. Item 6 becomes 1 for exactly 1
// and 0 for any other number; items 8 and 9 fall through to the default case and leave nothing
// behind.
void store_item(LabelSettings& s, int n, int16_t value) {
    switch (n) {
    case 1: s.top_lines = value; break;
    case 2: s.left_col = value; break;
    case 3: s.right_col = value; break;
    case 4: s.lines_before = value; break;
    case 5: s.lines_after = value; break;
    case 6: s.honorific = value == 1 ? 1 : 0; break;
    case 7:
        // Zero or a negative count leaves the value already there, which keeps the rule that a
        // page holds at least one row.
        if (value > 0) s.pairs_per_page = value;
        break;
    default: break;
    }
}

// 1 after the ninth item, 0 when the line ran out before it.
int read_settings_line(LabelSettings& s, const char* line) {
    for (int n = 1; n <= LABEL_ITEMS_READ; ++n) {
        char item[CONFIG_FIELD_WORK];
        if (config_field(item, sizeof item, line, ",", n) == 0) return 0;
        // An item without digits is stored as 0, not left at its default.
        store_item(s, n, label_number(item));
    }
    return 1;
}

void line_feeds(const PrnSink& out, int n) {
    for (int i = 0; i < n; ++i) printer_byte(out, '\n');
}

std::string_view field_text(const CardRecord& card, CardField f) {
    return {card_field(card, f), card_field_size(card, f)};
}

struct LabelRow {
    CardField field;
    const char* left_format;
    const char* right_format;
};

// The name is missing here because print_label_pair prints it apart, after a line feed of its own
// and with the honorific behind it.
constexpr LabelRow label_rows[] = {
    {CF_POSTCODE, "\t%-.20s\n", "\t%-.20s\r\n"}, {CF_ADDRESS1, "\t%-.30s\n", "\t%-.30s\r\n"},
    {CF_ADDRESS2, "\t%-.30s\n", "\t%-.30s\r\n"}, {CF_COMPANY1, "\t%-.30s\n", "\t%-.30s\r\n"},
    {CF_COMPANY2, "\t%-.30s\n", "\t%-.30s\r\n"},
};

}  // namespace

int read_label_settings(LabelSettings& settings) {
    // Resetting first means that every early return below leaves plain defaults, whatever the
    // caller had in the struct.
    settings = LabelSettings{};
    ConfigFile f = open_config();
    if (!f) return 1;
    if (find_section(f.get(), CFG_TACK) == 0) return 1;
    char line[CONFIG_LINE_LIMIT + 1];
    while (config_read_line(f.get(), line, sizeof line, CONFIG_LINE_LIMIT)) {
        strip_newline(line);
        if (line[0] == '\0' || line[0] == '#') continue;  // the tack section skips empty lines
        // The first line that is neither empty nor a comment decides: a bracket means the next
        // section has begun and the defaults stand, anything else is the settings line, and
        // nothing after it is read.
        if (line[0] == '[') return 1;
        return read_settings_line(settings, line);
    }
    return 1;
}

void print_label_pair(const PrnSink& out, bool alone, const CardRecord& left, const CardRecord& right,
                      const LabelSettings& settings) {
    line_feeds(out, settings.lines_before);
    for (const LabelRow& row : label_rows) {
        printer_field(out, settings.left_col, row.left_format, field_text(left, row.field));
        // A single label still ends its right half with CR LF, so the rows below it advance as
        // they do for a full pair. The right record is not looked at in this case.
        if (alone) {
            printer_text(out, "\r\n");
        } else {
            printer_field(out, settings.right_col, row.right_format, field_text(right, row.field));
        }
    }
    printer_byte(out, '\n');
    // A value outside 0 to 2 falls back to the first honorific, so settings filled by another
    // caller cannot index past the array.
    const char* honorific =
        honorifics[settings.honorific >= 0 && settings.honorific <= 2 ? size_t(settings.honorific) : 0];
    printer_field(out, settings.left_col, "\t%-.20s", field_text(left, CF_NAME));
    printer_text(out, "  ");
    printer_text(out, honorific);
    printer_text(out, "\n");
    if (alone) {
        printer_text(out, "\r\n");
    } else {
        printer_field(out, settings.right_col, "\t%-.20s", field_text(right, CF_NAME));
        printer_text(out, "  ");
        printer_text(out, honorific);
        printer_text(out, "\r\n");
    }
    line_feeds(out, settings.lines_after);
}

void print_labels(const PrintJob& job) {
    const PrnSink& out = job.sink;
    LabelSettings s;
    read_label_settings(s);
    tbl_go_position(job.table, 1);
    CardRecord left, right;
    record_clear(left);
    record_clear(right);
    bool held = false;
    int pairs = 0;
    printer_byte(out, 0x1B);
    printer_byte(out, 0x5D);
    for (int i = 0; i < s.top_lines; ++i) printer_text(out, " \r\n");
    for (;;) {
        if (prn_cancelled(job.cancel)) break;
        // The end is tested before each read, so with an odd number of cards the last one is still
        // held in left and goes out alone: 7 cards give three pairs and one single label. A
        // cancelled job drops a held card.
        if (tbl_eof(job.table)) {
            if (held) print_label_pair(out, true, left, right, s);
            break;
        }
        if (!held) {
            tbl_read(job.table, card_bytes(left), CARD_RECORD_SIZE);
            held = true;
        } else {
            tbl_read(job.table, card_bytes(right), CARD_RECORD_SIZE);
            print_label_pair(out, false, left, right, s);
            held = false;
            // Counts full pairs on the current page. The top lines of the next page follow its
            // form feed at once, before it is known whether more cards come.
            if (++pairs >= s.pairs_per_page) {
                printer_byte(out, PRN_FF);
                line_feeds(out, s.top_lines);
                pairs = 0;
            }
        }
        tbl_skip(job.table, 1);
    }
    printer_byte(out, PRN_FF);
}
