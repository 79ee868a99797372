// The card of a scanned picture (see scan_card.h). Uses the card record, the
// exchange part's field stores and text codec.
#include "scan/scan_card.h"

#include "cards/card_record.h"
#include "exchange/reading.h"
#include "exchange/text_codec.h"

namespace {

// 〒 in UTF-8 (the narrow literals of the sources are Shift-JIS).
const std::string POSTCODE_MARK = "\xE3\x80\x92";

std::string sure_text(const ScanValue& v) {
    std::string text = "(sure " + std::to_string(v.sure) + ")";
    if (!v.how.empty()) text += " " + v.how;
    return text;
}

// The Shift-JIS of a value when it fits field f as the entry form checks it;
// a reading in the half-width katakana the cards hold readings in.
bool fits(int f, const std::string& utf8, std::string* sjis) {
    sjis->clear();
    if (f == CF_KANA && reading_half_width(utf8, sjis) && sjis->size() <= size_t(card_field_max(CF_KANA))) return true;
    sjis->clear();
    return utf8_to_sjis(utf8, *sjis) && sjis->size() <= size_t(card_field_max(CardField(f))) &&
        field_check_message(f, sjis->c_str()) == nullptr;
}

// Adds text to 備考, or to 交換内容 when that has room and 備考 has not.
bool add_to_remarks(CardRecord& card, const std::string& utf8) {
    std::string sjis;
    if (!utf8_to_sjis(utf8, sjis)) return false;
    for (CardField f : {CF_REMARKS, CF_OCCASION}) {
        std::string held(card_field_text(card, f));
        const std::string joined = held.empty() ? sjis : held + "; " + sjis;
        if (joined.size() > size_t(card_field_max(f))) continue;
        card_field_set(card, f, joined.c_str());
        return true;
    }
    return false;
}

}  // namespace

std::string scan_vcard_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c != '\r') out += c;
    }
    return out;
}

StoreCard scan_card(const ScanFields& fields, std::span<const ScanLine> lines, const std::string& picture,
                    Report& report) {
    StoreCard made;
    record_clear(made.card);
    std::vector<std::pair<std::string, int>> extras;  // for 備考, with their lines
    for (int f = 0; f < CARD_FIELDS; ++f) {
        const ScanValue& v = fields.field[size_t(f)];
        if (v.text.empty()) continue;
        const std::string name = field_name_utf8(f);
        std::string sjis;
        if (fits(f, v.text, &sjis)) {
            card_field_set(made.card, CardField(f), sjis.c_str());
            report_note(report, v.line, name + " \"" + v.text + "\" " + sure_text(v));
        } else if (utf8_to_sjis(v.text, sjis)) {
            // As an import keeps a value too long for its field: whole, with
            // the field's name (the postcode by its mark) in 備考.
            extras.emplace_back((f == CF_POSTCODE ? POSTCODE_MARK : name + " ") + v.text, v.line);
            report_note(report, v.line,
                        name + " \"" + v.text + "\" " + sure_text(v) + ": does not fit its field, kept with the remarks");
        } else {
            report_note(report, v.line, name + " \"" + v.text + "\" has a character without a Shift-JIS code: kept in the note only");
        }
    }
    for (const ScanValue& v : fields.emails) {
        made.kept.push_back("EMAIL:" + scan_vcard_text(v.text));
        report_note(report, v.line, "EMAIL \"" + v.text + "\" " + sure_text(v));
        extras.emplace_back(v.text, v.line);
    }
    for (const ScanValue& v : fields.urls) {
        made.kept.push_back("URL:" + scan_vcard_text(v.text));
        report_note(report, v.line, "URL \"" + v.text + "\" " + sure_text(v));
    }
    for (const auto& [text, line] : extras)
        if (!add_to_remarks(made.card, text))
            report_note(report, line, "\"" + text + "\": no room left in the remarks, kept in the note only");
    for (const ScanValue& v : fields.refused)
        report_note(report, v.line,
                    "number \"" + v.text + "\" not stored: " + v.how + " (kept in the note; sure " +
                        std::to_string(v.sure) + ")");
    for (const ScanValue& v : fields.unused)
        report_note(report, v.line, "not placed: \"" + v.text + "\" (sure " + std::to_string(v.sure) + ")");
    std::string text;
    for (const ScanLine& line : lines) text += (text.empty() ? "" : "\n") + line.text;
    if (!text.empty()) made.kept.push_back("NOTE:" + scan_vcard_text(text));
    made.kept.push_back("X-ORNEKA-SCAN-SOURCE:" + scan_vcard_text(picture));
    return made;
}
