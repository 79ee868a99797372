// The printer byte stream of one job (see printer.h), written to the job's
// sink. Uses only the standard library and the card record's Shift-JIS cut.
#include "output/printer.h"

#include <cstdio>

#include "cards/card_record.h"

namespace {

constexpr std::string_view PRN_INITIALISE =
    "\x1B"
    "c1";
constexpr std::string_view PRN_JOB_START =
    "\x1B"
    "c1"
    "\x1B>"
    "\x1B"
    "T17"
    "\x1B"
    "L005";

// Reads a run of decimal digits at p; -1 when there is none.
int read_count(const char*& p) {
    if (*p < '0' || *p > '9') return -1;
    int n = 0;
    while (*p >= '0' && *p <= '9') {
        // Stops adding digits once n reaches 100000, so n never exceeds 999999 and cannot
        // overflow; the remaining digits are still consumed.
        if (n < 100000) n = n * 10 + (*p - '0');
        ++p;
    }
    return n;
}

// One %s conversion: at most `precision` bytes of text (all when -1), padded
// with spaces to `width` on the right (left_align) or the left. A cut ends
// on a character boundary, a space standing in for the half of a
// double-byte character it would have split, so that the bytes (and the
// columns after them) stay where they were.
void put_spaces(const PrnSink& out, size_t n) {
    constexpr std::string_view SPACES = "                ";
    for (; n > SPACES.size(); n -= SPACES.size()) prn_bytes(out, SPACES);
    prn_bytes(out, SPACES.substr(0, n));
}

void put_converted(const PrnSink& out, std::string_view text, bool left_align, int width, int precision) {
    size_t split = 0;
    if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
        text = text.substr(0, card_text_cut(text, size_t(precision)));
        split = size_t(precision) - text.size();
    }
    const size_t shown = text.size() + split;
    const size_t pad = width > 0 && shown < size_t(width) ? size_t(width) - shown : 0;
    if (!left_align) put_spaces(out, pad);
    prn_bytes(out, text);
    put_spaces(out, split);
    if (left_align) put_spaces(out, pad);
}

void put_formatted(const PrnSink& out, const char* format, std::string_view text) {
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* run = p;
            while (*p != '\0' && *p != '%') ++p;
            prn_bytes(out, std::string_view(run, size_t(p - run)));
            continue;
        }
        const char* start = p++;
        const bool left_align = *p == '-';
        if (left_align) ++p;
        const int width = read_count(p);
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = read_count(p);
            if (precision < 0) precision = 0;
        }
        if (*p == 's') {
            put_converted(out, text, left_align, width, precision);
            ++p;
        } else if (*p == '%' && p == start + 1) {
            printer_byte(out, '%');
            ++p;
        } else {
            prn_bytes(out, std::string_view(start, size_t(p - start)));  // not a conversion: as it stands
        }
    }
}

void append_bytes(void* context, std::string_view bytes) {
    auto& to = *static_cast<std::vector<uint8_t>*>(context);
    to.insert(to.end(), bytes.begin(), bytes.end());
}

}  // namespace

PrnSink prn_sink_into(std::vector<uint8_t>& bytes) { return {append_bytes, &bytes}; }

bool prn_cancelled(const PrnCancel& cancel) { return cancel.test != nullptr && cancel.test(cancel.context); }

void printer_begin(const PrnSink& out) { prn_bytes(out, PRN_JOB_START); }

void printer_end(const PrnSink& out) { prn_bytes(out, PRN_INITIALISE); }

void printer_tab(const PrnSink& out, int col) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%03d", col);
    prn_bytes(out, "\x1B(");
    prn_bytes(out, std::string_view(digits, size_t(n)));
    printer_byte(out, '.');
}

void printer_field(const PrnSink& out, int col, const char* format, std::string_view text) {
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    printer_tab(out, col);
    put_formatted(out, format, text.empty() ? std::string_view(" ") : text);
}

void printer_byte(const PrnSink& out, uint8_t b) {
    const char c = static_cast<char>(b);
    out.write(out.context, std::string_view(&c, 1));
}

void printer_text(const PrnSink& out, const char* s) { prn_bytes(out, s); }

void prn_bytes(const PrnSink& out, std::string_view bytes) {
    if (!bytes.empty()) out.write(out.context, bytes);
}

PrinterTarget prn_target_parse(const char* value) {
    PrinterTarget target;
    if (value == nullptr || value[0] == '\0') return target;
    std::string_view v(value);
    bool pdf = v.starts_with("pdf:");
    if (pdf) v.remove_prefix(4);
    const bool pipe = v.starts_with("|");
    if (pipe) v.remove_prefix(1);
    target.where = std::string(v);
    if (pdf) {
        target.kind = pipe ? PRN_TARGET_PDF_PIPE : PRN_TARGET_PDF_FILE;
    } else {
        target.kind = pipe ? PRN_TARGET_PIPE : PRN_TARGET_FILE;
    }
    return target;
}
