// vCard writing and reading (see card_vcard.h). Uses the card record, the
// field names and checked stores, and the text conversions. Values are
// handled in Shift-JIS between the vCard's text and the card.
#include "tools/orneka-cards/card_vcard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "cards/card_form.h"
#include "tools/orneka-cards/text_codec.h"

namespace {

constexpr size_t FOLD_OCTETS = 75;

// ---------------------------------------------------------------------------
// Writing

// A text value with its backslash, commas, semicolons and line ends escaped.
std::string escaped(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

// Appends one content line, folded after 75 octets without splitting a
// UTF-8 sequence.
void put_line(std::string_view line, std::string& out) {
    size_t width = FOLD_OCTETS;
    while (line.size() > width) {
        size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out.append(line.substr(0, cut));
        out += "\r\n ";
        line.remove_prefix(cut);
        width = FOLD_OCTETS - 1;
    }
    out.append(line);
    out += "\r\n";
}

// Splits a Shift-JIS text at its first space, ASCII or ideographic (8140h).
std::pair<std::string, std::string> split_at_space(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') return {std::string(text.substr(0, i)), std::string(text.substr(i + 1))};
        if (sjis_lead(static_cast<unsigned char>(text[i]))) {
            if (text.substr(i, 2) == "\x81\x40")
                return {std::string(text.substr(0, i)), std::string(text.substr(i + 2))};
            ++i;
        }
    }
    return {std::string(text), std::string()};
}

struct CardText {
    const CardRecord& card;
    bool clean = true;
    std::string sjis(int f) const {
        return std::string(card_field(card, CardField(f)), card_field_size(card, CardField(f)));
    }
    std::string utf8(std::string_view text) {
        std::string out;
        clean = sjis_to_utf8(text, out) && clean;
        return out;
    }
    std::string field(int f) { return utf8(sjis(f)); }
};

}  // namespace

bool vcard_write_card(const CardRecord& card, std::string& out) {
    CardText t{card};
    auto prop = [&](const char* name, const std::string& value) {
        if (!value.empty()) put_line(std::string(name) + ":" + value, out);
    };
    put_line("BEGIN:VCARD", out);
    put_line("VERSION:3.0", out);
    put_line("FN:" + escaped(t.field(CF_NAME)), out);
    const auto [family, given] = split_at_space(t.sjis(CF_NAME));
    put_line("N:" + escaped(t.utf8(family)) + ";" + escaped(t.utf8(given)) + ";;;", out);
    const auto [kana_family, kana_given] = split_at_space(t.sjis(CF_KANA));
    prop("X-PHONETIC-LAST-NAME", escaped(t.utf8(kana_family)));
    prop("X-PHONETIC-FIRST-NAME", escaped(t.utf8(kana_given)));
    prop("SORT-STRING", escaped(t.field(CF_KANA)));
    std::string company = t.field(CF_COMPANY1);
    if (card_field_size(card, CF_COMPANY2) > 0) company += " " + t.field(CF_COMPANY2);
    if (!company.empty() || card_field_size(card, CF_DEPARTMENT) > 0)
        put_line("ORG:" + escaped(company) + ";" + escaped(t.field(CF_DEPARTMENT)), out);
    prop("X-ORNEKA-COMPANY2", escaped(t.field(CF_COMPANY2)));
    prop("X-ORNEKA-SHORT", escaped(t.field(CF_SHORT_NAME)));
    prop("TITLE", escaped(t.field(CF_POSITION)));
    prop("ROLE", escaped(t.field(CF_WORK)));
    const std::string postcode = t.field(CF_POSTCODE), address1 = t.field(CF_ADDRESS1),
                      address2 = t.field(CF_ADDRESS2);
    if (!postcode.empty() || !address1.empty() || !address2.empty()) {
        put_line(
            "ADR;TYPE=WORK:;" + escaped(address2) + ";" + escaped(address1) + ";;;" + escaped(postcode) + ";",
            out);
        std::string label = postcode.empty() ? "" : "\xE3\x80\x92" + postcode;  // 〒
        for (const std::string& line : {address1, address2})
            if (!line.empty()) label += (label.empty() ? "" : "\n") + line;
        put_line("LABEL;TYPE=WORK:" + escaped(label), out);
    }
    prop("TEL;TYPE=WORK,VOICE", escaped(t.field(CF_TEL_MAIN)));
    prop("TEL;TYPE=PAGER", escaped(t.field(CF_TEL_PAGER)));
    prop("X-ORNEKA-EXTENSION", escaped(t.field(CF_TEL_CAR)));
    prop("TEL;TYPE=VOICE", escaped(t.field(CF_TEL_OTHER)));
    prop("TEL;TYPE=HOME,VOICE", escaped(t.field(CF_TEL_PERSONAL)));
    prop("TEL;TYPE=WORK,FAX", escaped(t.field(CF_FAX)));
    std::string exchange;
    for (int f : {CF_DATE, CF_TIME, CF_PLACE, CF_OCCASION})
        if (card_field_size(card, CardField(f)) > 0) exchange += (exchange.empty() ? "" : " ") + t.field(f);
    std::string note = exchange.empty() ? "" : "Exchanged: " + exchange;
    if (card_field_size(card, CF_REMARKS) > 0) note += (note.empty() ? "" : "\n") + t.field(CF_REMARKS);
    prop("NOTE", escaped(note));
    for (int f : {CF_DATE, CF_TIME, CF_PLACE, CF_OCCASION}) {
        std::string name = "X-ORNEKA-" + std::string(card_field_keys[f]);
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return char(std::toupper(c)); });
        prop(name.c_str(), escaped(t.field(f)));
    }
    if (!note.empty()) put_line("X-ORNEKA-REMARKS:" + escaped(t.field(CF_REMARKS)), out);
    put_line("END:VCARD", out);
    return t.clean;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return char(std::toupper(static_cast<unsigned char>(c))); });
    return out;
}

// One content line after unfolding.
struct Property {
    std::string name;                 // upper case, group removed
    std::vector<std::string> types;   // upper case, from TYPE= and bare 2.1 parameters
    std::vector<std::string> values;  // components (unescaped), Shift-JIS
    std::string param_sort_as;        // SORT-AS of a 4.0 N, Shift-JIS
    long line = 0;
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string quoted_printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
            hex_digit(text[i + 2]) >= 0) {
            out += char(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else if (text[i] == '=' && i + 1 == text.size()) {
            // a soft line break left at the very end
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits at unescaped `separator` and removes the escapes. In Shift-JIS
// text a double-byte character is taken whole (its second byte may be 5Ch).
std::vector<std::string> components(std::string_view text, char separator, bool sjis = false) {
    if (text.find_first_of(separator == ';' ? "\\;" : "\\,") == std::string_view::npos)
        return {std::string(text)};
    std::vector<std::string> out(1);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (sjis && sjis_lead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            out.back() += text.substr(i, 2);
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out.back() += next == 'n' || next == 'N' ? '\n' : next;
        } else if (c == separator) {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Splits "NAME;PARAM...:VALUE" at its first colon outside double quotes.
size_t value_colon(std::string_view line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

struct Parsed {
    bool ok = true;
    Property property;
};

Parsed parse_line(std::string_view line, long number, Report& report) {
    Parsed p;
    p.property.line = number;
    const size_t colon = value_colon(line);
    if (colon == std::string_view::npos) {
        report_error(report, number, "not a vCard line (no colon)");
        p.ok = false;
        return p;
    }
    std::vector<std::string> head = components(line.substr(0, colon), ';');
    std::string name = upper(head[0]);
    if (size_t dot = name.find('.'); dot != std::string::npos) name = name.substr(dot + 1);
    p.property.name = name;
    bool qp = false, sjis = false;
    std::string sort_as;
    for (size_t k = 1; k < head.size(); ++k) {
        const std::string param = head[k];
        const size_t eq = param.find('=');
        const std::string key = upper(param.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : param.substr(eq + 1);
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (eq == std::string::npos) {
            if (key == "QUOTED-PRINTABLE")
                qp = true;
            else
                p.property.types.push_back(key);  // 2.1: TEL;CELL
        } else if (key == "TYPE") {
            for (const std::string& t : components(value, ',')) p.property.types.push_back(upper(t));
        } else if (key == "ENCODING") {
            qp = upper(value) == "QUOTED-PRINTABLE";
        } else if (key == "CHARSET") {
            const std::string cs = upper(value);
            sjis = cs == "SHIFT_JIS" || cs == "SHIFT-JIS" || cs == "SJIS" || cs == "CP932" ||
                cs == "WINDOWS-31J";
        } else if (key == "SORT-AS") {
            sort_as = value;
        }
    }
    std::string value(line.substr(colon + 1));
    if (qp) value = quoted_printable(value);
    auto to_sjis = [&](const std::string& text, std::string* out) {
        if (sjis) {
            *out = text;
            return true;
        }
        return utf8_to_sjis(text, *out);
    };
    for (const std::string& component : components(value, ';', sjis)) {
        std::string converted;
        if (!to_sjis(component, &converted)) {
            report_error(report, number,
                         name + ": \"" + component + "\" has a character without a Shift-JIS code");
            p.ok = false;
            converted.clear();
        }
        p.property.values.push_back(converted);
    }
    if (!sort_as.empty() && !to_sjis(sort_as, &p.property.param_sort_as)) p.property.param_sort_as.clear();
    return p;
}

// The logical lines of the text with the physical line each starts on:
// folded lines joined, and the soft line breaks of quoted-printable values.
std::vector<std::pair<std::string, long>> logical_lines(std::string_view text) {
    std::vector<std::pair<std::string, long>> lines;
    long number = 0;
    bool qp_open = false;  // the line before ended with a quoted-printable soft break
    size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        ++number;
        if (qp_open && !lines.empty()) {
            lines.back().first.pop_back();  // the '='
            lines.back().first += line;
        } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back().first += line.substr(1);
        } else if (!line.empty()) {
            lines.emplace_back(std::string(line), number);
        } else {
            qp_open = false;
            continue;
        }
        const std::string& joined = lines.back().first;
        qp_open = joined.back() == '=' && value_colon(joined) != std::string::npos &&
            upper(joined.substr(0, value_colon(joined))).find("QUOTED-PRINTABLE") != std::string::npos;
    }
    return lines;
}

bool has_type(const Property& p, const char* type) {
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

std::string value_at(const Property& p, size_t k) {
    return k < p.values.size() ? p.values[k] : std::string();
}

// One vCard as it is read: the properties, then the card built from them.
struct Builder {
    Builder(Report& r, long at) : report(r), begin_line(at) {}
    Report& report;
    long begin_line;
    std::array<std::optional<std::string>, CARD_FIELDS> exact;  // X-ORNEKA- values
    std::array<std::string, CARD_FIELDS> value;
    std::array<long, CARD_FIELDS> line{};
    std::vector<std::pair<std::string, long>> extra;  // values kept in 備考
    std::optional<Property> fn, n, org, note;
    std::string sort_string, phonetic_last, phonetic_first, irmc_sound;
    std::vector<Property> addresses, labels, phones;

    void set(int f, std::string text, long at) {
        value[size_t(f)] = std::move(text);
        line[size_t(f)] = at;
    }
    void keep(std::string label, const std::string& text, long at) {
        if (!text.empty()) extra.emplace_back(label + " " + text, at);
    }

    void take(const Property& p) {
        const std::string& name = p.name;
        const std::string first = value_at(p, 0);
        const std::string whole = joined(p.values, ";");
        if (name.rfind("X-ORNEKA-", 0) == 0) {
            std::string key = name.substr(9);
            std::transform(key.begin(), key.end(), key.begin(), [](char c) { return char(std::tolower(c)); });
            const int f = field_by_name(key);
            if (f >= 0) {
                exact[size_t(f)] = whole;
                line[size_t(f)] = p.line;
            } else {
                report_note(report, p.line, name + " is not a card field: left out");
            }
        } else if (name == "FN")
            fn = p;
        else if (name == "N")
            n = p;
        else if (name == "SORT-STRING")
            sort_string = first;
        else if (name == "X-PHONETIC-LAST-NAME")
            phonetic_last = first;
        else if (name == "X-PHONETIC-FIRST-NAME")
            phonetic_first = first;
        else if (name == "SOUND" && has_type(p, "X-IRMC-N"))
            irmc_sound = joined(p.values, " ");
        else if (name == "ORG")
            org = p;
        else if (name == "TITLE")
            set(CF_POSITION, whole, p.line);
        else if (name == "ROLE")
            set(CF_WORK, whole, p.line);
        else if (name == "ADR")
            addresses.push_back(p);
        else if (name == "LABEL")
            labels.push_back(p);
        else if (name == "TEL")
            phones.push_back(p);
        else if (name == "NOTE")
            note = p;
        else if (name == "VERSION" || name == "PRODID" || name == "UID" || name == "REV" || name == "KIND" ||
                 name == "X-ABUID" || name == "CLASS" || name == "SOURCE")
            ;  // nothing a user reads on a card
        else if (name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY")
            report_note(report, p.line, name + " is not text: left out");
        else
            keep(name, whole, p.line);
    }

    // The formatted name, or family and given name; the other parts of N
    // (additional names, prefix, suffix) are kept when the name lacks them.
    std::string name_text() {
        std::string name;
        if (fn && !value_at(*fn, 0).empty())
            name = joined(fn->values, ";");
        else if (n)
            name = joined({value_at(*n, 0), value_at(*n, 1)}, " ");
        if (n)
            for (size_t k = 2; k < 5; ++k)
                if (!value_at(*n, k).empty() && name.find(value_at(*n, k)) == std::string::npos)
                    keep("N", value_at(*n, k), n->line);
        return name;
    }

    void place_phone(const Property& p) {
        std::string number = joined(p.values, ";");
        if (number.rfind("tel:", 0) == 0) number = number.substr(4);
        if (number.empty()) return;
        // Work or untyped: the main number; plain voice and the rest: other.
        int target = CF_TEL_OTHER;
        const bool untyped = p.types.empty() || (p.types.size() == 1 && has_type(p, "PREF"));
        if (has_type(p, "FAX"))
            target = CF_FAX;
        else if (has_type(p, "PAGER") || has_type(p, "CELL"))
            target = CF_TEL_PAGER;
        else if (has_type(p, "HOME"))
            target = CF_TEL_PERSONAL;
        else if (has_type(p, "CAR"))
            target = CF_TEL_CAR;
        else if (has_type(p, "WORK") || untyped)
            target = CF_TEL_MAIN;
        for (int f : {target, int(CF_TEL_OTHER)}) {
            if (value[size_t(f)].empty() && !exact[size_t(f)] &&
                field_check_message(f, number.c_str()) == nullptr &&
                number.size() <= size_t(card_field_max(CardField(f)))) {
                set(f, number, p.line);
                return;
            }
        }
        keep("TEL", number, p.line);
    }

    void place_address() {
        if (addresses.empty()) {
            for (const Property& l : labels) keep("LABEL", joined(l.values, ";"), l.line);
            return;
        }
        auto work = std::find_if(addresses.begin(), addresses.end(),
                                 [](const Property& p) { return has_type(p, "WORK"); });
        const Property& chosen = work != addresses.end() ? *work : addresses.front();
        // Street, then locality and region as one line; the extended address
        // (building) as the second line; the country kept with the extras.
        set(CF_ADDRESS1, joined({value_at(chosen, 4), value_at(chosen, 3), value_at(chosen, 2)}, " "),
            chosen.line);
        set(CF_ADDRESS2, joined({value_at(chosen, 1), value_at(chosen, 0)}, " "), chosen.line);
        set(CF_POSTCODE, value_at(chosen, 5), chosen.line);
        keep("ADR", value_at(chosen, 6), chosen.line);
        for (const Property& a : addresses)
            if (&a != &chosen) keep("ADR", joined(a.values, " "), a.line);
    }

    // A value that does not fit its field (or fails its check) goes to the
    // extras, noted; only 備考 itself refuses.
    void settle(int f) {
        std::string& text = value[size_t(f)];
        if (text.empty()) return;
        if (text.size() <= size_t(card_field_max(CardField(f))) &&
            field_check_message(f, text.c_str()) == nullptr)
            return;
        report_note(
            report, line[size_t(f)],
            field_name_utf8(f) + ": \"" + to_utf8(text) + "\" does not fit its field: kept with the remarks");
        const std::string label =
            f == CF_POSTCODE ? "\x81\xA7" : std::string(card_field_name(CardField(f))) + " ";  // 〒
        extra.emplace_back(label + text, line[size_t(f)]);
        text.clear();
    }

    bool build(CardRecord& card) {
        set(CF_NAME, name_text(), fn ? fn->line : n ? n->line : begin_line);
        std::string kana = sort_string;
        if (kana.empty() && n) kana = joined(components(n->param_sort_as, ','), " ");
        if (kana.empty()) kana = joined({phonetic_last, phonetic_first}, " ");
        if (kana.empty()) kana = irmc_sound;
        set(CF_KANA, kana, begin_line);
        if (org) {
            std::string company = value_at(*org, 0);
            if (exact[CF_COMPANY2] && !exact[CF_COMPANY2]->empty()) {
                const std::string tail = " " + *exact[CF_COMPANY2];
                if (company.size() >= tail.size() &&
                    company.compare(company.size() - tail.size(), tail.size(), tail) == 0)
                    company.resize(company.size() - tail.size());
            }
            set(CF_COMPANY1, company, org->line);
            std::vector<std::string> units(org->values.begin() + 1, org->values.end());
            set(CF_DEPARTMENT, joined(units, " "), org->line);
        }
        place_address();
        for (const Property& p : phones) place_phone(p);
        if (note && !exact[CF_REMARKS]) set(CF_REMARKS, joined(note->values, ";"), note->line);
        for (int f = 0; f < CARD_FIELDS; ++f)
            if (exact[size_t(f)]) value[size_t(f)] = *exact[size_t(f)];
        for (int f = 0; f < CARD_FIELDS; ++f)
            if (f != CF_REMARKS && !exact[size_t(f)]) settle(f);
        // The extras go to 備考, then to 交換内容 when that is free; what fits
        // neither is added to 備考 all the same, which then refuses it.
        if (!line[CF_REMARKS]) line[CF_REMARKS] = begin_line;
        const bool occasion_free = value[CF_OCCASION].empty();
        for (const auto& item : extra) {
            const std::string& text = item.first;
            const long at = item.second;
            auto fits = [&](int f) {
                const std::string& held = value[size_t(f)];
                return held.size() + (held.empty() ? 0 : 2) + text.size() <=
                    size_t(card_field_max(CardField(f)));
            };
            const int f = fits(CF_REMARKS) || !occasion_free || !fits(CF_OCCASION) ? CF_REMARKS : CF_OCCASION;
            value[size_t(f)] += (value[size_t(f)].empty() ? "" : "; ") + text;
            if (!line[size_t(f)]) line[size_t(f)] = at;
        }
        record_clear(card);
        bool ok = true;
        for (int f = 0; f < CARD_FIELDS; ++f) {
            if (value[size_t(f)].empty()) continue;
            const long at = line[size_t(f)] ? line[size_t(f)] : begin_line;
            ok = store_sjis(card, f, value[size_t(f)], report, at) && ok;
        }
        return ok;
    }
};

}  // namespace

std::vector<CardRecord> vcard_read(std::string_view text, Report& report) {
    std::vector<CardRecord> cards;
    std::optional<Builder> current;
    for (const auto& [line, number] : logical_lines(text)) {
        Parsed parsed = parse_line(line, number, report);
        if (!parsed.ok) continue;
        const Property& p = parsed.property;
        const std::string value = upper(value_at(p, 0));
        if (p.name == "BEGIN" && value == "VCARD") {
            if (current) report_error(report, number, "BEGIN:VCARD inside a vCard");
            current.emplace(report, number);
        } else if (p.name == "END" && value == "VCARD") {
            if (!current) {
                report_error(report, number, "END:VCARD without BEGIN:VCARD");
                continue;
            }
            CardRecord card{};
            current->build(card);
            cards.push_back(card);
            current.reset();
        } else if (current) {
            current->take(p);
        } else {
            report_error(report, number, "a line outside BEGIN:VCARD ... END:VCARD");
        }
    }
    if (current) report_error(report, current->begin_line, "a vCard without END:VCARD");
    return cards;
}
