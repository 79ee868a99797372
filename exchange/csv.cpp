// CSV writing and reading (see csv.h). Uses the card record, the field
// names and checks, the text conversions, the exporters' dialects and the
// making of a card of a row.
#include "exchange/csv.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "exchange/csv_card.h"
#include "exchange/csv_dialects.h"
#include "exchange/text_codec.h"

namespace {

bool needs_quotes(std::string_view value) {
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    return false;
}

void put_value(std::string_view value, std::string& out) {
    if (!needs_quotes(value)) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// ---------------------------------------------------------------------------
// Reading

// UTF-16 after its byte-order mark as UTF-8; a lone surrogate or an odd
// last byte becomes U+FFFD.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
    std::string out;
    out.reserve(bytes.size());
    utf16_append_utf8(bytes, big_endian, out);
    if (bytes.size() % 2) utf8_append(out, 0xFFFD);
    return out;
}

// The byte order of UTF-16 text without a mark, from where its zero bytes
// fall in the first kilobyte (the separators and line ends are ASCII; no
// UTF-8 or Shift-JIS text holds a zero byte): 0 when it is not UTF-16.
int bare_utf16_order(std::string_view text) {
    size_t even = 0, odd = 0;
    for (size_t i = 0; i < std::min<size_t>(text.size(), 1024); ++i)
        if (text[i] == 0) (i % 2 ? odd : even) += 1;
    if (odd > 0 && even == 0) return 1;
    if (even > 0 && odd == 0) return 2;
    return 0;
}

// The text as UTF-8: after a byte-order mark as it names (UTF-8, UTF-16),
// else UTF-16 told by its zero bytes, else UTF-8 when it is valid UTF-8,
// else Shift-JIS (as Excel on Japanese Windows saves a CSV); a text that
// was not UTF-8 is noted. *held keeps a converted text that the view
// returned points into.
std::string_view decoded(std::string_view text, std::string* held, Report& report) {
    if (text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
    const bool le = text.starts_with("\xFF\xFE"), be = text.starts_with("\xFE\xFF");
    const int order = le ? 1 : be ? 2 : bare_utf16_order(text);  // 1 little-endian, 2 big-endian
    if (order != 0) {
        *held = utf16_to_utf8(text.substr(le || be ? 2 : 0), order == 2);
        report_note(report, 1, std::string("the text is UTF-16 (") + (order == 2 ? "big" : "little") + "-endian): read as such");
        return *held;
    }
    if (utf8_valid(text)) return text;
    held->clear();
    sjis_to_utf8(text, *held);
    report_note(report, 1, "the text is not UTF-8: read as Shift-JIS");
    return *held;
}

// The separator of the header row: the comma, semicolon or tab found most
// often outside quotes in it (a comma when there is none).
char separator_of(std::string_view text) {
    size_t commas = 0, semicolons = 0, tabs = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') break;
        commas += c == ',';
        semicolons += c == ';';
        tabs += c == '\t';
    }
    if (tabs > commas && tabs >= semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

// One row of fields and the line it starts on.
struct Row {
    std::vector<std::string> values;
    long line = 0;
};

// Splits the next row off text at *at; false at the end or on an unclosed
// quote (reported). Rows end with CR LF, LF or a lone CR.
bool next_row(std::string_view text, char separator, size_t* at, long* line, Row* row, Report& report) {
    row->values.clear();
    row->line = *line;
    if (*at >= text.size()) return false;
    std::string value;
    bool quoted = false;
    for (size_t i = *at;; ++i) {
        if (i == text.size()) {
            if (quoted) {
                report_error(report, row->line, "a quoted field is not closed");
                *at = i;
                return false;
            }
            row->values.push_back(value);
            *at = i;
            return true;
        }
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                value += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++*line;
                value += c;
            }
        } else if (c == '"' && value.empty()) {
            quoted = true;
        } else if (c == separator) {
            row->values.push_back(value);
            value.clear();
        } else if (c == '\n' || c == '\r') {
            row->values.push_back(value);
            *at = i + (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1);
            ++*line;
            return true;
        } else {
            value += c;
        }
    }
}

bool blank(const Row& row) { return row.values.size() == 1 && row.values[0].empty(); }

bool all_empty(const Row& row) {
    for (const std::string& value : row.values)
        if (!value.empty()) return false;
    return true;
}

std::string quoted_name(const std::string& name) { return "\"" + name + "\""; }

// What each header column is: our own field names, or the dialect whose
// names the header matches most (our own on a tie); an unknown column is
// noted once, with the others, and left out.
CsvHeader header_of(const Row& row, Report& report) {
    CsvHeader header;
    int own = 0, best = 0;
    for (const std::string& name : row.values) own += field_by_name(name) >= 0;
    for (const Dialect& d : csv_dialects()) {
        int score = 0, group = 0;
        for (const std::string& name : row.values) score += dialect_column(d, name, &group) != nullptr;
        if (score > best) {
            best = score;
            header.dialect = &d;
        }
    }
    if (own >= best) header.dialect = nullptr;
    if (header.dialect) report_note(report, row.line, std::string("the header is that of ") + header.dialect->name);
    std::array<bool, CARD_FIELDS> seen{};
    std::string unknown, twice;
    for (const std::string& name : row.values) {
        CsvColumn& c = header.columns.emplace_back();
        if (header.dialect) c.use = dialect_column(*header.dialect, name, &c.group);
        if (c.use == nullptr) c.field = field_by_name(name);
        if (c.field >= 0 && seen[size_t(c.field)]) {
            twice += (twice.empty() ? "" : ", ") + quoted_name(name);
            c.field = -1;
            continue;
        }
        if (c.field >= 0) seen[size_t(c.field)] = true;
        if (c.use == nullptr && c.field < 0 && !name.empty())
            unknown += (unknown.empty() ? "" : ", ") + quoted_name(name);
    }
    if (!unknown.empty()) report_note(report, row.line, "columns without a place on a card, left out: " + unknown);
    if (!twice.empty()) report_note(report, row.line, "fields named twice, the later column left out: " + twice);
    return header;
}

}  // namespace

void csv_write_header(std::string& out) {
    for (int f = 0; f < CARD_FIELDS; ++f) {
        if (f > 0) out += ',';
        put_value(field_name_utf8(f), out);
    }
    out += "\r\n";
}

bool csv_write_card(const CardRecord& card, std::string& out) {
    bool clean = true;
    std::string value;
    for (int f = 0; f < CARD_FIELDS; ++f) {
        if (f > 0) out += ',';
        const std::string_view text = card_field_text(card, CardField(f));
        // Comma, quote and line ends are below 40h, never the second byte of
        // a Shift-JIS pair: the stored text shows whether quotes are needed.
        if (!needs_quotes(text)) {
            clean = sjis_to_utf8(text, out) && clean;
            continue;
        }
        value.clear();
        clean = sjis_to_utf8(text, value) && clean;
        put_value(value, out);
    }
    out += "\r\n";
    return clean;
}


std::vector<StoreCard> csv_read(std::string_view raw, Report& report) {
    std::vector<StoreCard> cards;
    std::string held;
    const std::string_view text = decoded(raw, &held, report);
    char separator = separator_of(text);
    size_t at = 0;
    long line = 1;
    // Excel's line naming the separator before the header.
    if (text.size() >= 6 && text.starts_with("sep=") && (text[5] == '\r' || text[5] == '\n')) {
        separator = text[4];
        at = text.substr(5, 2) == "\r\n" ? 7 : 6;
        line = 2;
    }
    Row row;
    if (!next_row(text, separator, &at, &line, &row, report) || all_empty(row)) {
        report_error(report, 1, "no header row of field names");
        return cards;
    }
    const CsvHeader header = header_of(row, report);
    while (next_row(text, separator, &at, &line, &row, report)) {
        if (blank(row) || (header.dialect && all_empty(row))) continue;
        if (row.values.size() > header.columns.size())
            report_note(report, row.line,
                        std::to_string(row.values.size()) + " fields, the header names " +
                            std::to_string(header.columns.size()) + ": the last left out");
        csv_card_build(header, row.values, row.line, report, cards.emplace_back());
    }
    return cards;
}
