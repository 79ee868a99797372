// CSV writing and reading (see csv.h). Uses the card record, the field
// names and checks, and the text conversions.
#include "exchange/csv.h"

#include <array>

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

// One row of fields and the line it starts on.
struct Row {
    std::vector<std::string> values;
    long line = 0;
};

// Splits the next row off text at *at; false at the end or on an unclosed
// quote (reported).
bool next_row(std::string_view text, size_t* at, long* line, Row* row, Report& report) {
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
                if (c == '\n') ++*line;
                value += c;
            }
        } else if (c == '"' && value.empty()) {
            quoted = true;
        } else if (c == ',') {
            row->values.push_back(value);
            value.clear();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            row->values.push_back(value);
            *at = i + (c == '\r' ? 2 : 1);
            ++*line;
            return true;
        } else {
            value += c;
        }
    }
}

bool blank(const Row& row) { return row.values.size() == 1 && row.values[0].empty(); }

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

std::vector<StoreCard> csv_read(std::string_view text, Report& report) {
    std::vector<StoreCard> cards;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t at = 0;
    long line = 1;
    Row row;
    if (!next_row(text, &at, &line, &row, report)) {
        report_error(report, 1, "no header row of field names");
        return cards;
    }
    std::vector<int> columns;
    std::array<bool, CARD_FIELDS> seen{};
    for (const std::string& name : row.values) {
        const int f = field_by_name(name);
        if (f < 0 && !name.empty()) report_error(report, row.line, "\"" + name + "\" is no card field");
        if (f >= 0 && seen[size_t(f)]) report_error(report, row.line, "\"" + name + "\" named twice");
        if (f >= 0) seen[size_t(f)] = true;
        columns.push_back(f);
    }
    while (next_row(text, &at, &line, &row, report)) {
        if (blank(row)) continue;
        if (row.values.size() > columns.size()) {
            report_error(report, row.line,
                         std::to_string(row.values.size()) + " fields, the header names " +
                             std::to_string(columns.size()));
            continue;
        }
        CardRecord& card = cards.emplace_back().card;
        record_clear(card);
        for (size_t k = 0; k < row.values.size(); ++k) {
            const std::string& value = row.values[k];
            if (columns[k] >= 0 && !value.empty())
                field_store_utf8(card, columns[k], value, report, row.line);
            if (columns[k] < 0 && !value.empty())
                report_error(report, row.line, "a value in a column without a field name");
        }
    }
    return cards;
}
