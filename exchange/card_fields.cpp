// Field names and checked stores for the batch tool (see card_fields.h).
// Uses the card record with its field rules and the text conversions.
#include "exchange/card_fields.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "cards/card_record.h"
#include "exchange/text_codec.h"

// Names the card's fields for input and output, stores outside text into them, and gathers the
// reports this causes. UTF-8 text is converted and handed to the Shift-JIS store, which does the
// checking and writes the card last, so a refused text leaves it unchanged. Errors and notes go
// through one line writer, to the sink or to a held string; a piece's held report is later merged
// into another. The keys stand in CardField order, since a field's number is its index here.
const char* const card_field_keys[CARD_FIELDS] = {
    "company1", "company2", "short",    "department", "position", "work",      "name",  "kana",
    "postcode", "address1", "address2", "tel",        "pager",    "extension", "other", "personal",
    "fax",      "date",     "time",     "place",      "occasion", "remarks",
};

namespace {

// Converted once, on the first call; the language makes that initialisation safe when several
// threads arrive together.
const std::array<std::string, CARD_FIELDS>& utf8_names() {
    static const std::array<std::string, CARD_FIELDS> names = [] {
        std::array<std::string, CARD_FIELDS> made;
        for (int f = 0; f < CARD_FIELDS; ++f) made[size_t(f)] = to_utf8(card_field_name(CardField(f)));
        return made;
    }();
    return names;
}

}  // namespace

std::string field_name_utf8(int f) { return utf8_names()[size_t(f)]; }

int field_by_name(std::string_view name) {
    static const std::array<std::string_view, CARD_FIELDS> keys = [] {
        std::array<std::string_view, CARD_FIELDS> made;
        for (int f = 0; f < CARD_FIELDS; ++f) made[size_t(f)] = card_field_keys[f];
        return made;
    }();
    for (int f = 0; f < CARD_FIELDS; ++f)
        if (name == keys[size_t(f)]) return f;
    // Reached only when no key matched, so a key wins over a Japanese name.
    for (int f = 0; f < CARD_FIELDS; ++f)
        if (name == utf8_names()[size_t(f)]) return f;
    return -1;
}

namespace {

void report_line(Report& report, long line, const std::string& text) {
    if (report.held == nullptr) {
        if (report.sink) std::fprintf(report.sink, "%s:%ld: %s\n", report.source.c_str(), line, text.c_str());
        return;
    }
    // The size is tested before the append, so the last line may run past the limit. Later lines
    // are dropped, but the callers still count their errors.
    if (report.held->size() >= REPORT_HELD_MAX) {
        report.held_full = true;
        return;
    }
    // As the C library prints them: each text up to a NUL byte in it.
    report.held->append(report.source.c_str())
        .append(":")
        .append(std::to_string(line))
        .append(": ")
        .append(text.c_str()) += '\n';
}

}  // namespace

void report_error(Report& report, long line, const std::string& text) {
    report_line(report, line, text);
    ++report.errors;
}

void report_note(Report& report, long line, const std::string& text) {
    report_line(report, line, text);
    if (report.strict) ++report.errors;
}

// Strictness was applied when the piece counted its notes, so its total is added as it is.
void report_take(Report& report, const Report& piece) {
    report.errors += piece.errors;
    if (piece.held == nullptr || piece.held->empty()) return;
    if (report.held)
        *report.held += *piece.held;
    else if (report.sink)
        std::fwrite(piece.held->data(), 1, piece.held->size(), report.sink);
}

bool field_store_sjis(CardRecord& card, int f, std::string_view text, Report& report, long line) {
    const std::string& name = utf8_names()[size_t(f)];
    // The check below gets a pointer without a length and would see only the part before a NUL.
    if (text.find('\0') != std::string_view::npos) {
        report_error(report, line, name + ": a NUL byte in the text");
        return false;
    }
    const size_t room = size_t(card_field_max(CardField(f)));
    if (text.size() > room) {
        if (!report.truncate) {
            report_error(report, line,
                         name + ": " + std::to_string(text.size()) + " bytes do not fit its " +
                             std::to_string(room) + " (--truncate cuts them)");
            return false;
        }
        text = text.substr(0, card_text_cut(text, room));
        // Under strict this counts as an error, yet the cut text is still stored and the result is
        // true.
        report_note(report, line, name + ": cut to " + std::to_string(text.size()) + " bytes");
    }
    std::array<char, CARD_RECORD_SIZE> stored;  // the text fits its field, NUL-ended
    text.copy(stored.data(), text.size());
    stored[text.size()] = '\0';
    if (const char* message = field_check_message(f, stored.data())) {
        report_error(report, line, name + ": \"" + to_utf8(text) + "\": " + to_utf8(message));
        return false;
    }
    char* field = card_field(card, CardField(f));  // the text and zeros to the field's end
    text.copy(field, text.size());
    // Zeros clear what a longer earlier value left behind. The field's length must not be below
    // the text's size, or the unsigned difference wraps.
    std::memset(field + text.size(), 0, size_t(card_field_length(CardField(f))) - text.size());
    return true;
}

bool field_store_utf8(CardRecord& card, int f, std::string_view text, Report& report, long line) {
    std::string sjis;
    // Converted first because room is counted in Shift-JIS bytes: three full-width kana take 9
    // bytes in UTF-8 but 6 here.
    if (!utf8_to_sjis(text, sjis)) {
        report_error(report, line,
                     field_name_utf8(f) + ": \"" + std::string(text) +
                         "\" is not UTF-8 text with Shift-JIS characters only");
        return false;
    }
    return field_store_sjis(card, f, sjis, report, line);
}
