// vCard writing and reading (see card_vcard.h). Uses the card record, the
// field names and checked stores, and the text conversions. Values are
// handled in Shift-JIS between the vCard's text and the card.
#include "tools/orneka-cards/card_vcard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "cards/card_form.h"
#include "tools/orneka-cards/text_codec.h"

namespace {

constexpr size_t FOLD_OCTETS = 75;

// ---------------------------------------------------------------------------
// Writing

bool needs_escape(char c) { return c == '\\' || c == ',' || c == ';' || c == '\n'; }

// Escapes backslash, commas, semicolons and line ends in out from `from` on.
void escape_from(std::string& out, size_t from, std::string& scratch) {
    size_t k = from;
    while (k < out.size() && !needs_escape(out[k])) ++k;
    if (k == out.size()) return;
    scratch.assign(out, k, std::string::npos);
    out.resize(k);
    for (char c : scratch) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (needs_escape(c)) out += '\\';
        out += c;
    }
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
std::pair<std::string_view, std::string_view> split_at_space(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') return {text.substr(0, i), text.substr(i + 1)};
        if (sjis_lead(static_cast<unsigned char>(text[i]))) {
            if (text.substr(i, 2) == "\x81\x40") return {text.substr(0, i), text.substr(i + 2)};
            ++i;
        }
    }
    return {text, std::string_view()};
}

// Content lines written straight into the output: a line is begun, its
// texts converted and escaped in place, and folded when it is ended.
struct VcardOut {
    const CardRecord& card;
    std::string& out;
    bool clean = true;
    size_t start = 0;
    std::string scratch;

    std::string_view sjis(int f) const { return card_field_text(card, CardField(f)); }
    bool has(int f) const { return !sjis(f).empty(); }
    void begin(std::string_view head) {
        start = out.size();
        out += head;
    }
    void text(std::string_view sjis_text) {
        const size_t from = out.size();
        clean = sjis_to_utf8(sjis_text, out) && clean;
        escape_from(out, from, scratch);
    }
    void field(int f) { text(sjis(f)); }
    void end() {
        if (out.size() - start <= FOLD_OCTETS) {
            out += "\r\n";
            return;
        }
        scratch.assign(out, start, std::string::npos);
        out.resize(start);
        put_line(scratch, out);
    }
    void line(std::string_view whole) {
        begin(whole);
        end();
    }
    // NAME:TEXT, only when the text is not empty.
    void prop(std::string_view head, std::string_view sjis_text) {
        if (sjis_text.empty()) return;
        begin(head);
        out += ':';
        text(sjis_text);
        end();
    }
};

}  // namespace

bool vcard_write_card(const CardRecord& card, std::string& out) {
    VcardOut v{card, out, true, 0, {}};
    v.line("BEGIN:VCARD");
    v.line("VERSION:3.0");
    v.begin("FN:");
    v.field(CF_NAME);
    v.end();
    const auto [family, given] = split_at_space(v.sjis(CF_NAME));
    v.begin("N:");
    v.text(family);
    out += ';';
    v.text(given);
    out += ";;;";
    v.end();
    const auto [kana_family, kana_given] = split_at_space(v.sjis(CF_KANA));
    v.prop("X-PHONETIC-LAST-NAME", kana_family);
    v.prop("X-PHONETIC-FIRST-NAME", kana_given);
    v.prop("SORT-STRING", v.sjis(CF_KANA));
    if (v.has(CF_COMPANY1) || v.has(CF_COMPANY2) || v.has(CF_DEPARTMENT)) {
        v.begin("ORG:");
        v.field(CF_COMPANY1);
        if (v.has(CF_COMPANY2)) {
            out += ' ';
            v.field(CF_COMPANY2);
        }
        out += ';';
        v.field(CF_DEPARTMENT);
        v.end();
    }
    v.prop("X-ORNEKA-COMPANY2", v.sjis(CF_COMPANY2));
    v.prop("X-ORNEKA-SHORT", v.sjis(CF_SHORT_NAME));
    v.prop("TITLE", v.sjis(CF_POSITION));
    v.prop("ROLE", v.sjis(CF_WORK));
    if (v.has(CF_POSTCODE) || v.has(CF_ADDRESS1) || v.has(CF_ADDRESS2)) {
        v.begin("ADR;TYPE=WORK:;");
        v.field(CF_ADDRESS2);
        out += ';';
        v.field(CF_ADDRESS1);
        out += ";;;";
        v.field(CF_POSTCODE);
        out += ';';
        v.end();
        v.begin("LABEL;TYPE=WORK:");
        bool first = true;
        if (v.has(CF_POSTCODE)) {
            out += "\xE3\x80\x92";  // 〒
            v.field(CF_POSTCODE);
            first = false;
        }
        for (int f : {CF_ADDRESS1, CF_ADDRESS2}) {
            if (!v.has(f)) continue;
            if (!first) out += "\\n";
            v.field(f);
            first = false;
        }
        v.end();
    }
    v.prop("TEL;TYPE=WORK,VOICE", v.sjis(CF_TEL_MAIN));
    v.prop("TEL;TYPE=PAGER", v.sjis(CF_TEL_PAGER));
    v.prop("X-ORNEKA-EXTENSION", v.sjis(CF_TEL_CAR));
    v.prop("TEL;TYPE=VOICE", v.sjis(CF_TEL_OTHER));
    v.prop("TEL;TYPE=HOME,VOICE", v.sjis(CF_TEL_PERSONAL));
    v.prop("TEL;TYPE=WORK,FAX", v.sjis(CF_FAX));
    constexpr int EXCHANGE[] = {CF_DATE, CF_TIME, CF_PLACE, CF_OCCASION};
    bool exchanged = false;
    for (int f : EXCHANGE) exchanged = exchanged || v.has(f);
    const bool note = exchanged || v.has(CF_REMARKS);
    if (note) {
        v.begin("NOTE:");
        if (exchanged) out += "Exchanged:";
        for (int f : EXCHANGE) {
            if (!v.has(f)) continue;
            out += ' ';
            v.field(f);
        }
        if (exchanged && v.has(CF_REMARKS)) out += "\\n";
        v.field(CF_REMARKS);
        v.end();
    }
    v.prop("X-ORNEKA-DATE", v.sjis(CF_DATE));
    v.prop("X-ORNEKA-TIME", v.sjis(CF_TIME));
    v.prop("X-ORNEKA-PLACE", v.sjis(CF_PLACE));
    v.prop("X-ORNEKA-OCCASION", v.sjis(CF_OCCASION));
    if (note) {
        v.begin("X-ORNEKA-REMARKS:");
        v.field(CF_REMARKS);
        v.end();
    }
    v.line("END:VCARD");
    return v.clean;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// ASCII letters only: names and parameters of a vCard are ASCII.
void assign_upper(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
}

std::string upper(std::string_view text) {
    std::string out;
    assign_upper(out, text);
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

// No separator and no escape in text: it is one component as it stands.
bool plain(std::string_view text, char separator) {
    return std::none_of(text.begin(), text.end(), [&](char c) { return c == '\\' || c == separator; });
}

// Splits at unescaped `separator` and removes the escapes. In Shift-JIS
// text a double-byte character is taken whole (its second byte may be 5Ch).
std::vector<std::string> components(std::string_view text, char separator, bool sjis = false) {
    if (plain(text, separator)) return {std::string(text)};
    std::vector<std::string> out(1);
    size_t run = 0;  // the bytes from here on are copied as they stand
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (sjis && sjis_lead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            out.back().append(text.substr(run, i - run));
            const char next = text[++i];
            out.back() += next == 'n' || next == 'N' ? '\n' : next;
            run = i + 1;
        } else if (c == separator) {
            out.back().append(text.substr(run, i - run));
            out.emplace_back();
            run = i + 1;
        }
    }
    out.back().append(text.substr(run));
    return out;
}

// Calls visit with each component of text (as components gives them),
// without copying text that holds no escape.
template <typename Visit>
void each_component(std::string_view text, char separator, Visit visit, bool sjis = false) {
    if (std::find(text.begin(), text.end(), '\\') != text.end()) {
        for (const std::string& part : components(text, separator, sjis)) visit(std::string_view(part));
        return;
    }
    for (size_t at = 0;;) {
        const size_t end = text.find(separator, at);
        visit(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return;
        at = end + 1;
    }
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

// Parses one logical line into property, whose strings are reused from
// the line before. False when the line is refused (reported).
bool parse_line(std::string_view line, long number, Report& report, Property& property) {
    property.line = number;
    property.types.clear();
    property.param_sort_as.clear();
    size_t used = 0;  // the values filled; the strings after them are left over
    const size_t colon = value_colon(line);
    if (colon == std::string_view::npos) {
        report_error(report, number, "not a vCard line (no colon)");
        property.values.clear();
        return false;
    }
    bool ok = true, qp = false, sjis = false, first = true;
    std::string sort_as;
    each_component(line.substr(0, colon), ';', [&](std::string_view param) {
        if (first) {  // the name, after its group
            first = false;
            assign_upper(property.name, param.substr(param.find('.') + 1));
            return;
        }
        const size_t eq = param.find('=');
        const std::string key = upper(param.substr(0, eq));
        std::string value = eq == std::string::npos ? "" : std::string(param.substr(eq + 1));
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        if (eq == std::string::npos) {
            if (key == "QUOTED-PRINTABLE")
                qp = true;
            else
                property.types.push_back(key);  // 2.1: TEL;CELL
        } else if (key == "TYPE") {
            each_component(value, ',', [&](std::string_view t) { property.types.push_back(upper(t)); });
        } else if (key == "ENCODING") {
            qp = upper(value) == "QUOTED-PRINTABLE";
        } else if (key == "CHARSET") {
            const std::string cs = upper(value);
            sjis = cs == "SHIFT_JIS" || cs == "SHIFT-JIS" || cs == "SJIS" || cs == "CP932" ||
                cs == "WINDOWS-31J";
        } else if (key == "SORT-AS") {
            sort_as = value;
        }
    });
    const std::string& name = property.name;
    std::string decoded;
    std::string_view value = line.substr(colon + 1);
    if (qp) value = decoded = quoted_printable(value);
    auto to_sjis = [&](std::string_view text, std::string* out) {
        if (sjis) {
            out->assign(text);
            return true;
        }
        return utf8_to_sjis(text, *out);
    };
    auto add = [&](std::string_view component) {
        if (used == property.values.size()) property.values.emplace_back();
        std::string& converted = property.values[used++];
        converted.clear();
        if (!to_sjis(component, &converted)) {
            report_error(
                report, number,
                name + ": \"" + std::string(component) + "\" has a character without a Shift-JIS code");
            ok = false;
            converted.clear();
        }
    };
    each_component(value, ';', add, sjis);
    property.values.resize(used);
    if (!sort_as.empty() && !to_sjis(sort_as, &property.param_sort_as)) property.param_sort_as.clear();
    return ok;
}

// Calls visit(line, number) for each logical line of the text with the
// physical line it starts on: folded lines joined, and the soft line breaks
// of quoted-printable values. A line that is not continued is passed as it
// stands in the text; one buffer holds a line being joined.
template <typename Visit>
void each_logical_line(std::string_view text, Visit visit) {
    std::string joined;
    std::string_view current;  // the logical line so far: in the text, or in joined
    bool in_joined = false;
    long current_at = 0, number = 0;
    bool have = false;     // a logical line was begun
    bool qp_open = false;  // the line before ended with a quoted-printable soft break
    auto join = [&](std::string_view more) {
        if (!in_joined) joined.assign(current);
        in_joined = true;
        joined += more;
        current = joined;
    };
    size_t at = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") at = 3;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        ++number;
        if (qp_open && have) {
            current.remove_suffix(1);  // the '='
            if (in_joined) joined.pop_back();
            join(line);
        } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && have) {
            join(line.substr(1));
        } else if (!line.empty()) {
            if (have) visit(current, current_at);
            current = line;
            in_joined = false;
            current_at = number;
            have = true;
        } else {
            qp_open = false;
            continue;
        }
        qp_open = current.back() == '=' && value_colon(current) != std::string::npos &&
            upper(current.substr(0, value_colon(current))).find("QUOTED-PRINTABLE") != std::string::npos;
    }
    if (have) visit(current, current_at);
}

bool has_type(const Property& p, const char* type) {
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

// The parts that are not empty, separated, into out (its room reused).
void join_into(std::string& out, const std::vector<std::string>& parts, std::string_view separator) {
    out.clear();
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    join_into(out, parts, separator);
    return out;
}

const std::string& value_at(const Property& p, size_t k) {
    static const std::string none;
    return k < p.values.size() ? p.values[k] : none;
}

// Properties of one kind kept for a card. A property is taken by swapping:
// the line parsed next reuses the strings of one kept before.
struct Properties {
    std::vector<Property> items;
    size_t count = 0;

    void add(Property& p) {
        if (count == items.size())
            items.push_back(std::move(p));
        else
            std::swap(items[count], p);
        ++count;
    }
    bool empty() const { return count == 0; }
    const Property& front() const { return items.front(); }
    std::vector<Property>::const_iterator begin() const { return items.begin(); }
    std::vector<Property>::const_iterator end() const { return items.begin() + std::ptrdiff_t(count); }
};

// One property kept for a card, or none; its strings reused likewise.
struct Kept {
    Property property;
    bool held = false;

    void keep(Property& p) {
        std::swap(property, p);
        held = true;
    }
    explicit operator bool() const { return held; }
    const Property& operator*() const { return property; }
    const Property* operator->() const { return &property; }
};

// An X-ORNEKA- value of each field, or none.
struct Exact {
    std::array<std::string, CARD_FIELDS> text;
    std::array<bool, CARD_FIELDS> held{};

    bool operator[](size_t f) const { return held[f]; }
};

// One vCard as it is read: the properties, then the card built from them.
// One builder serves the cards of a file in turn (begin starts each).
struct Builder {
    explicit Builder(Report& r) : report(r) {}
    Report& report;
    long begin_line = 0;
    Exact exact;
    std::array<std::string, CARD_FIELDS> value;
    std::array<long, CARD_FIELDS> line{};
    std::vector<std::pair<std::string, long>> extra;  // values kept in 備考
    Kept fn, n, org, note;
    std::string sort_string, phonetic_last, phonetic_first, irmc_sound;
    Properties addresses, labels, phones;

    void begin(long at) {
        begin_line = at;
        exact.held.fill(false);
        for (std::string& text : value) text.clear();
        line.fill(0);
        extra.clear();
        fn.held = n.held = org.held = note.held = false;
        sort_string.clear();
        phonetic_last.clear();
        phonetic_first.clear();
        irmc_sound.clear();
        addresses.count = labels.count = phones.count = 0;
    }

    void set(int f, std::string text, long at) {
        value[size_t(f)] = std::move(text);
        line[size_t(f)] = at;
    }
    void keep(std::string label, const std::string& text, long at) {
        if (!text.empty()) extra.emplace_back(label + " " + text, at);
    }

    // Takes the parsed line p, which may be left holding another's strings.
    void take(Property& p) {
        const std::string_view name = p.name;
        const auto first = [&]() -> const std::string& { return value_at(p, 0); };
        const auto whole = [&] { return joined(p.values, ";"); };
        if (name.starts_with("X-ORNEKA-")) {
            std::string key(name.substr(9));
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            const int f = field_by_name(key);
            if (f >= 0) {
                join_into(exact.text[size_t(f)], p.values, ";");
                exact.held[size_t(f)] = true;
                line[size_t(f)] = p.line;
            } else {
                report_note(report, p.line, std::string(name) + " is not a card field: left out");
            }
        } else if (name == "FN")
            fn.keep(p);
        else if (name == "N")
            n.keep(p);
        else if (name == "SORT-STRING")
            sort_string = first();
        else if (name == "X-PHONETIC-LAST-NAME")
            phonetic_last = first();
        else if (name == "X-PHONETIC-FIRST-NAME")
            phonetic_first = first();
        else if (name == "SOUND" && has_type(p, "X-IRMC-N"))
            irmc_sound = joined(p.values, " ");
        else if (name == "ORG")
            org.keep(p);
        else if (name == "TITLE")
            set(CF_POSITION, whole(), p.line);
        else if (name == "ROLE")
            set(CF_WORK, whole(), p.line);
        else if (name == "ADR")
            addresses.add(p);
        else if (name == "LABEL")
            labels.add(p);
        else if (name == "TEL")
            phones.add(p);
        else if (name == "NOTE")
            note.keep(p);
        else if (name == "VERSION" || name == "PRODID" || name == "UID" || name == "REV" || name == "KIND" ||
                 name == "X-ABUID" || name == "CLASS" || name == "SOURCE")
            ;  // nothing a user reads on a card
        else if (name == "PHOTO" || name == "LOGO" || name == "SOUND" || name == "KEY")
            report_note(report, p.line, std::string(name) + " is not text: left out");
        else
            keep(std::string(name), whole(), p.line);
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
            if (exact[CF_COMPANY2] && !exact.text[CF_COMPANY2].empty()) {
                const std::string tail = " " + exact.text[CF_COMPANY2];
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
            if (exact[size_t(f)]) value[size_t(f)] = exact.text[size_t(f)];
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
    // Room for the cards the text ends, counted roughly (case as written).
    size_t ends = 0;
    for (size_t at = text.find("END:VCARD"); at != std::string_view::npos;
         at = text.find("END:VCARD", at + 9))
        ++ends;
    cards.reserve(ends);
    Builder builder(report);
    bool open = false;  // a BEGIN:VCARD without its END so far
    Property p;         // each line in turn
    each_logical_line(text, [&](std::string_view line, long number) {
        if (!parse_line(line, number, report, p)) return;
        const std::string_view name = p.name;  // compared by length first
        const bool begin = name == "BEGIN", end = name == "END";
        const bool vcard = (begin || end) && upper(value_at(p, 0)) == "VCARD";
        if (begin && vcard) {
            if (open) report_error(report, number, "BEGIN:VCARD inside a vCard");
            builder.begin(number);
            open = true;
        } else if (end && vcard) {
            if (!open) {
                report_error(report, number, "END:VCARD without BEGIN:VCARD");
                return;
            }
            builder.build(cards.emplace_back());
            open = false;
        } else if (open) {
            builder.take(p);
        } else {
            report_error(report, number, "a line outside BEGIN:VCARD ... END:VCARD");
        }
    });
    if (open) report_error(report, builder.begin_line, "a vCard without END:VCARD");
    return cards;
}
