// The printer byte stream of one job (see printer.h). Uses the standard
// library and the Shift-JIS lead-byte test; the job lives in one growing
// byte array.
#include "output/printer.h"

#include <cstdio>
#include <cstring>

#include "toolkit/sjis.h"

namespace {

std::vector<uint8_t> job_bytes;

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
void put_converted(std::string_view text, bool left_align, int width, int precision) {
    size_t split = 0;
    if (precision >= 0 && text.size() > static_cast<size_t>(precision)) {
        text = text.substr(0, sjis_cut(text, size_t(precision)));
        split = size_t(precision) - text.size();
    }
    const size_t shown = text.size() + split;
    const size_t pad = width > 0 && shown < size_t(width) ? size_t(width) - shown : 0;
    if (!left_align) job_bytes.insert(job_bytes.end(), pad, ' ');
    printer_bytes(text);
    job_bytes.insert(job_bytes.end(), split, ' ');
    if (left_align) job_bytes.insert(job_bytes.end(), pad, ' ');
}

void put_formatted(const char* format, std::string_view text) {
    for (const char* p = format; *p != '\0';) {
        if (*p != '%') {
            const char* run = p;
            while (*p != '\0' && *p != '%') ++p;
            printer_bytes(std::string_view(run, size_t(p - run)));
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
            put_converted(text, left_align, width, precision);
            ++p;
        } else if (*p == '%' && p == start + 1) {
            printer_byte('%');
            ++p;
        } else {
            printer_bytes(std::string_view(start, size_t(p - start)));  // not a conversion: as it stands
        }
    }
}

}  // namespace

void printer_begin() {
    job_bytes.clear();
    printer_bytes(PRN_JOB_START);
}

void printer_end() { printer_bytes(PRN_INITIALISE); }

void printer_tab(int col) {
    char digits[16];
    const int n = std::snprintf(digits, sizeof digits, "%03d", col);
    printer_bytes("\x1B(");
    printer_bytes(std::string_view(digits, size_t(n)));
    printer_byte('.');
}

void printer_field(int col, const char* format, std::string_view text) {
    const size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    printer_tab(col);
    put_formatted(format, text.empty() ? std::string_view(" ") : text);
}

void printer_byte(uint8_t b) { job_bytes.push_back(b); }

void printer_text(const char* s) { printer_bytes(s); }

void printer_bytes(std::string_view bytes) {
    if (bytes.empty()) return;
    const size_t at = job_bytes.size();
    job_bytes.resize(at + bytes.size());
    std::memcpy(job_bytes.data() + at, bytes.data(), bytes.size());
}

std::span<const uint8_t> printer_stream() { return job_bytes; }

std::vector<uint8_t> printer_take_stream() {
    std::vector<uint8_t> taken;
    taken.swap(job_bytes);
    return taken;
}

PrinterTarget printer_target_parse(const char* value) {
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
