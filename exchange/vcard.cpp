// vCard writing and reading (see vcard.h). Uses the card record, the
// field names and checked stores, the text conversions, and work side by
// side for a large input, which is read in pieces cut before a BEGIN line.
// Values are handled in Shift-JIS between the vCard's text and the card.
#include "exchange/vcard.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>
#include <span>
#include <utility>

#include "cards/card_record.h"
#include "exchange/side_by_side.h"
#include "exchange/text_codec.h"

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

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// ASCII letters only: names and parameters of a vCard are ASCII.
void assign_upper(std::string& out, std::string_view text) {
    out.assign(text);
    for (char& c : out) c = upper_ascii(c);
}

std::string upper(std::string_view text) {
    std::string out;
    assign_upper(out, text);
    return out;
}

// True when text in upper case is upper_text (which is upper case).
bool equals_upper(std::string_view text, std::string_view upper_text) {
    if (text.size() != upper_text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (upper_ascii(text[i]) != upper_text[i]) return false;
    return true;
}

// What a property gives a card, known from its name.
enum PropertyKind : uint8_t {
    PK_OTHER,  // kept with the remarks under its name
    PK_BEGIN,
    PK_END,
    PK_FN,
    PK_N,
    PK_SORT_STRING,
    PK_PHONETIC_LAST,
    PK_PHONETIC_FIRST,
    PK_SOUND,
    PK_ORG,
    PK_TITLE,
    PK_ROLE,
    PK_ADR,
    PK_LABEL,
    PK_TEL,
    PK_NOTE,
    PK_UNREAD,    // nothing a user reads on a card
    PK_NOT_TEXT,  // pictures and keys
    PK_EXACT,     // X-ORNEKA-: one field as it was written
};

struct NamedKind {
    std::string_view name;
    PropertyKind kind;
};

constexpr NamedKind PROPERTY_KINDS[] = {
    {"BEGIN", PK_BEGIN},
    {"END", PK_END},
    {"FN", PK_FN},
    {"N", PK_N},
    {"SORT-STRING", PK_SORT_STRING},
    {"X-PHONETIC-LAST-NAME", PK_PHONETIC_LAST},
    {"X-PHONETIC-FIRST-NAME", PK_PHONETIC_FIRST},
    {"SOUND", PK_SOUND},
    {"ORG", PK_ORG},
    {"TITLE", PK_TITLE},
    {"ROLE", PK_ROLE},
    {"ADR", PK_ADR},
    {"LABEL", PK_LABEL},
    {"TEL", PK_TEL},
    {"NOTE", PK_NOTE},
    {"VERSION", PK_UNREAD},
    {"PRODID", PK_UNREAD},
    {"UID", PK_UNREAD},
    {"REV", PK_UNREAD},
    {"KIND", PK_UNREAD},
    {"X-ABUID", PK_UNREAD},
    {"CLASS", PK_UNREAD},
    {"SOURCE", PK_UNREAD},
    {"PHOTO", PK_NOT_TEXT},
    {"LOGO", PK_NOT_TEXT},
    {"KEY", PK_NOT_TEXT},
};

// The kind of a property name, in any case.
PropertyKind property_kind(std::string_view name) {
    if (equals_upper(name.substr(0, 9), "X-ORNEKA-")) return PK_EXACT;
    for (const NamedKind& named : PROPERTY_KINDS)
        if (equals_upper(name, named.name)) return named.kind;
    return PK_OTHER;
}

// The types a card's placing of numbers and addresses asks about.
enum : uint16_t {
    TYPE_PREF = 1 << 0,
    TYPE_WORK = 1 << 1,
    TYPE_HOME = 1 << 2,
    TYPE_CELL = 1 << 3,
    TYPE_PAGER = 1 << 4,
    TYPE_FAX = 1 << 5,
    TYPE_CAR = 1 << 6,
    TYPE_X_IRMC_N = 1 << 7,
};

struct NamedType {
    std::string_view name;
    uint16_t bit;
};

constexpr NamedType KNOWN_TYPES[] = {
    {"PREF", TYPE_PREF},   {"WORK", TYPE_WORK}, {"HOME", TYPE_HOME}, {"CELL", TYPE_CELL},
    {"PAGER", TYPE_PAGER}, {"FAX", TYPE_FAX},   {"CAR", TYPE_CAR},   {"X-IRMC-N", TYPE_X_IRMC_N},
};

// One content line after unfolding.
struct Property {
    std::string_view name;  // as written, group removed; valid while its line is
    PropertyKind kind = PK_OTHER;
    uint16_t types = 0;               // TYPE_ bits, from TYPE= and bare 2.1 parameters
    size_t type_count = 0;            // every type given, known or not
    std::vector<std::string> values;  // components (unescaped), Shift-JIS
    std::string param_sort_as;        // SORT-AS of a 4.0 N, Shift-JIS
    long line = 0;

    void add_type(std::string_view type) {
        ++type_count;
        for (const NamedType& known : KNOWN_TYPES)
            if (equals_upper(type, known.name)) types |= known.bit;
    }
    bool has(uint16_t type) const { return (types & type) != 0; }
};

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void quoted_printable(std::string_view text, std::string& out) {
    out.clear();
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
}

// Calls visit with each component of text: split at unescaped `separator`,
// the escapes removed (\n and \N a line end). In Shift-JIS text a
// double-byte character is taken whole (its second byte may be 5Ch). Text
// without an escape is passed in views of itself; otherwise each component
// is put together in `part`.
template <typename Visit>
void each_component(std::string_view text, char separator, std::string& part, Visit visit,
                    bool sjis = false) {
    if (text.find('\\') == std::string_view::npos) {
        for (size_t at = 0;;) {
            const size_t end = text.find(separator, at);
            visit(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
            if (end == std::string_view::npos) return;
            at = end + 1;
        }
    }
    part.clear();
    size_t run = 0;  // the bytes from here on are copied as they stand
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (sjis && sjis_lead(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            ++i;
        } else if (c == '\\' && i + 1 < text.size()) {
            part.append(text.substr(run, i - run));
            const char next = text[++i];
            part += next == 'n' || next == 'N' ? '\n' : next;
            run = i + 1;
        } else if (c == separator) {
            part.append(text.substr(run, i - run));
            visit(std::string_view(part));
            part.clear();
            run = i + 1;
        }
    }
    part.append(text.substr(run));
    visit(std::string_view(part));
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

// The buffers parse_line puts texts together in, kept from line to line.
struct LineScratch {
    std::string name, params, types, values, unquoted, decoded, sort_as;
};

// Parses one logical line into property, whose strings are reused from
// the line before. False when the line is refused (reported).
bool parse_line(std::string_view line, long number, Report& report, Property& property, LineScratch& s) {
    property.line = number;
    property.types = 0;
    property.type_count = 0;
    property.param_sort_as.clear();
    size_t used = 0;  // the values filled; the strings after them are left over
    const size_t colon = value_colon(line);
    if (colon == std::string_view::npos) {
        report_error(report, number, "not a vCard line (no colon)");
        property.values.clear();
        return false;
    }
    bool ok = true, qp = false, sjis = false, first = true;
    s.sort_as.clear();
    const std::string_view head = line.substr(0, colon);
    const bool escaped = head.find('\\') != std::string_view::npos;
    each_component(head, ';', s.params, [&](std::string_view param) {
        if (first) {  // the name, after its group
            first = false;
            property.name = param.substr(param.find('.') + 1);
            // Put together in s.params, which the next parameter reuses.
            if (escaped) property.name = s.name.assign(property.name);
            return;
        }
        const size_t eq = param.find('=');
        const std::string_view key = param.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
        if (value.find('"') != std::string_view::npos) {
            s.unquoted.assign(value);
            s.unquoted.erase(std::remove(s.unquoted.begin(), s.unquoted.end(), '"'), s.unquoted.end());
            value = s.unquoted;
        }
        if (eq == std::string_view::npos) {
            if (equals_upper(key, "QUOTED-PRINTABLE"))
                qp = true;
            else
                property.add_type(key);  // 2.1: TEL;CELL
        } else if (equals_upper(key, "TYPE")) {
            each_component(value, ',', s.types, [&](std::string_view t) { property.add_type(t); });
        } else if (equals_upper(key, "ENCODING")) {
            qp = equals_upper(value, "QUOTED-PRINTABLE");
        } else if (equals_upper(key, "CHARSET")) {
            sjis = equals_upper(value, "SHIFT_JIS") || equals_upper(value, "SHIFT-JIS") ||
                equals_upper(value, "SJIS") || equals_upper(value, "CP932") ||
                equals_upper(value, "WINDOWS-31J");
        } else if (equals_upper(key, "SORT-AS")) {
            s.sort_as.assign(value);
        }
    });
    property.kind = property_kind(property.name);
    std::string_view value = line.substr(colon + 1);
    if (qp) {
        quoted_printable(value, s.decoded);
        value = s.decoded;
    }
    auto to_sjis = [&](std::string_view text, std::string& out) {
        if (sjis) {
            out.assign(text);
            return true;
        }
        return utf8_to_sjis(text, out);
    };
    auto add = [&](std::string_view component) {
        if (used == property.values.size()) property.values.emplace_back();
        std::string& converted = property.values[used++];
        converted.clear();
        if (!to_sjis(component, converted)) {
            report_error(report, number,
                         upper(property.name) + ": \"" + std::string(component) +
                             "\" has a character without a Shift-JIS code");
            ok = false;
            converted.clear();
        }
    };
    each_component(value, ';', s.values, add, sjis);
    property.values.resize(used);
    if (!s.sort_as.empty() && !to_sjis(s.sort_as, property.param_sort_as)) property.param_sort_as.clear();
    return ok;
}

// Calls visit(line, number) for each logical line of the text with the
// physical line it starts on (the text's first is first_line): folded lines
// joined, and the soft line breaks of quoted-printable values. A line that
// is not continued is passed as it stands in the text; one buffer holds a
// line being joined.
template <typename Visit>
void each_logical_line(std::string_view text, long first_line, Visit visit) {
    std::string joined;
    std::string_view current;  // the logical line so far: in the text, or in joined
    bool in_joined = false;
    long current_at = 0, number = first_line - 1;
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

// The parts that are not empty, separated, into out (its room reused).
template <typename Parts>
void join_into(std::string& out, const Parts& parts, std::string_view separator) {
    out.clear();
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
}

void join_into(std::string& out, std::initializer_list<std::string_view> parts, std::string_view separator) {
    join_into<std::initializer_list<std::string_view>>(out, parts, separator);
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
// One builder serves the cards of a file in turn (begin starts each); the
// fields' texts are put together in place.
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
    std::string scratch, part;  // a joined value on its way to a field or the extras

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

    void set(int f, std::string_view text, long at) {
        value[size_t(f)].assign(text);
        line[size_t(f)] = at;
    }
    template <typename Parts>
    void set_joined(int f, const Parts& parts, std::string_view separator, long at) {
        join_into(value[size_t(f)], parts, separator);
        line[size_t(f)] = at;
    }
    void set_joined(int f, std::initializer_list<std::string_view> parts, std::string_view separator,
                    long at) {
        set_joined<std::initializer_list<std::string_view>>(f, parts, separator, at);
    }
    void keep(std::string_view label, std::string_view text, long at) {
        if (text.empty()) return;
        std::string item;
        item.reserve(label.size() + 1 + text.size());
        item.append(label).append(" ").append(text);
        extra.emplace_back(std::move(item), at);
    }
    void keep_joined(std::string_view label, const Property& p, std::string_view separator) {
        join_into(scratch, p.values, separator);
        keep(label, scratch, p.line);
    }

    // Takes the parsed line p, which may be left holding another's strings.
    void take(Property& p) {
        switch (p.kind) {
        case PK_EXACT: {
            scratch.assign(p.name, 9);
            for (char& c : scratch)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            const int f = field_by_name(scratch);
            if (f >= 0) {
                join_into(exact.text[size_t(f)], p.values, ";");
                exact.held[size_t(f)] = true;
                line[size_t(f)] = p.line;
            } else {
                report_note(report, p.line, upper(p.name) + " is not a card field: left out");
            }
            break;
        }
        case PK_FN: fn.keep(p); break;
        case PK_N: n.keep(p); break;
        case PK_SORT_STRING: sort_string.assign(value_at(p, 0)); break;
        case PK_PHONETIC_LAST: phonetic_last.assign(value_at(p, 0)); break;
        case PK_PHONETIC_FIRST: phonetic_first.assign(value_at(p, 0)); break;
        case PK_SOUND:
            if (p.has(TYPE_X_IRMC_N))
                join_into(irmc_sound, p.values, " ");
            else
                report_note(report, p.line, upper(p.name) + " is not text: left out");
            break;
        case PK_ORG: org.keep(p); break;
        case PK_TITLE: set_joined(CF_POSITION, p.values, ";", p.line); break;
        case PK_ROLE: set_joined(CF_WORK, p.values, ";", p.line); break;
        case PK_ADR: addresses.add(p); break;
        case PK_LABEL: labels.add(p); break;
        case PK_TEL: phones.add(p); break;
        case PK_NOTE: note.keep(p); break;
        case PK_UNREAD: break;
        case PK_NOT_TEXT: report_note(report, p.line, upper(p.name) + " is not text: left out"); break;
        case PK_BEGIN:
        case PK_END:
        case PK_OTHER: keep_joined(upper(p.name), p, ";"); break;
        }
    }

    // The formatted name, or family and given name; the other parts of N
    // (additional names, prefix, suffix) are kept when the name lacks them.
    void place_name() {
        std::string& name = value[CF_NAME];
        name.clear();
        if (fn && !value_at(*fn, 0).empty())
            join_into(name, fn->values, ";");
        else if (n)
            join_into(name, {value_at(*n, 0), value_at(*n, 1)}, " ");
        if (n)
            for (size_t k = 2; k < 5; ++k)
                if (!value_at(*n, k).empty() && name.find(value_at(*n, k)) == std::string::npos)
                    keep("N", value_at(*n, k), n->line);
        line[CF_NAME] = fn ? fn->line : n ? n->line : begin_line;
    }

    // The sort string, the SORT-AS of N, the phonetic names, or the 2.1
    // sound of the name, whichever comes first.
    void place_kana() {
        std::string& kana = value[CF_KANA];
        kana.assign(sort_string);
        if (kana.empty() && n)
            each_component(n->param_sort_as, ',', part, [&](std::string_view piece) {
                if (piece.empty()) return;
                if (!kana.empty()) kana += ' ';
                kana += piece;
            });
        if (kana.empty()) join_into(kana, {phonetic_last, phonetic_first}, " ");
        if (kana.empty()) kana.assign(irmc_sound);
        line[CF_KANA] = begin_line;
    }

    // The first unit of ORG, without a second company name written after
    // it; the other units as the department.
    void place_company() {
        std::string_view company = value_at(*org, 0);
        const std::string& tail = exact.text[CF_COMPANY2];
        if (exact[CF_COMPANY2] && !tail.empty() && company.size() > tail.size() && company.ends_with(tail) &&
            company[company.size() - tail.size() - 1] == ' ')
            company.remove_suffix(tail.size() + 1);
        set(CF_COMPANY1, company, org->line);
        const std::span<const std::string> units(org->values);
        set_joined(CF_DEPARTMENT, units.empty() ? units : units.subspan(1), " ", org->line);
    }

    void place_phone(const Property& p) {
        std::string& number = scratch;
        join_into(number, p.values, ";");
        if (number.starts_with("tel:")) number.erase(0, 4);
        if (number.empty()) return;
        // Work or untyped: the main number; plain voice and the rest: other.
        int target = CF_TEL_OTHER;
        const bool untyped = p.type_count == 0 || (p.type_count == 1 && p.has(TYPE_PREF));
        if (p.has(TYPE_FAX))
            target = CF_FAX;
        else if (p.has(TYPE_PAGER) || p.has(TYPE_CELL))
            target = CF_TEL_PAGER;
        else if (p.has(TYPE_HOME))
            target = CF_TEL_PERSONAL;
        else if (p.has(TYPE_CAR))
            target = CF_TEL_CAR;
        else if (p.has(TYPE_WORK) || untyped)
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
            for (const Property& l : labels) keep_joined("LABEL", l, ";");
            return;
        }
        auto work = std::find_if(addresses.begin(), addresses.end(),
                                 [](const Property& p) { return p.has(TYPE_WORK); });
        const Property& chosen = work != addresses.end() ? *work : addresses.front();
        // Street, then locality and region as one line; the extended address
        // (building) as the second line; the country kept with the extras.
        set_joined(CF_ADDRESS1, {value_at(chosen, 4), value_at(chosen, 3), value_at(chosen, 2)}, " ",
                   chosen.line);
        set_joined(CF_ADDRESS2, {value_at(chosen, 1), value_at(chosen, 0)}, " ", chosen.line);
        set(CF_POSTCODE, value_at(chosen, 5), chosen.line);
        keep("ADR", value_at(chosen, 6), chosen.line);
        for (const Property& a : addresses)
            if (&a != &chosen) keep_joined("ADR", a, " ");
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

    bool build(StoreCard& in) {
        CardRecord& card = in.card;
        place_name();
        place_kana();
        if (org) place_company();
        place_address();
        for (const Property& p : phones) place_phone(p);
        if (note && !exact[CF_REMARKS]) set_joined(CF_REMARKS, note->values, ";", note->line);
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
            std::string& target = value[size_t(f)];
            if (!target.empty()) target += "; ";
            target += text;
            if (!line[size_t(f)]) line[size_t(f)] = at;
        }
        record_clear(card);
        bool ok = true;
        for (int f = 0; f < CARD_FIELDS; ++f) {
            if (value[size_t(f)].empty()) continue;
            const long at = line[size_t(f)] ? line[size_t(f)] : begin_line;
            ok = field_store_sjis(card, f, value[size_t(f)], report, at) && ok;
        }
        return ok;
    }
};

// The vCards of text, whose first line is first_line; *open_at_end (when
// asked) tells whether its last card lacks its END.
std::vector<StoreCard> read_cards(std::string_view text, long first_line, Report& report, bool* open_at_end) {
    std::vector<StoreCard> cards;
    // Room for the cards the text ends, counted roughly (case as written).
    size_t ends = 0;
    for (size_t at = text.find("END:VCARD"); at != std::string_view::npos;
         at = text.find("END:VCARD", at + 9))
        ++ends;
    cards.reserve(ends);
    Builder builder(report);
    bool open = false;  // a BEGIN:VCARD without its END so far
    Property p;         // each line in turn
    LineScratch scratch;
    each_logical_line(text, first_line, [&](std::string_view line, long number) {
        if (!parse_line(line, number, report, p, scratch)) return;
        const bool begin = p.kind == PK_BEGIN, end = p.kind == PK_END;
        const bool vcard = (begin || end) && equals_upper(value_at(p, 0), "VCARD");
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
    if (open_at_end) *open_at_end = open;
    return cards;
}

// Where the text may be cut into pieces of about piece_bytes: before a
// line "BEGIN:VCARD" whose line before is complete (it does not end in a
// quoted-printable soft break), so that no logical line spans a cut. The
// first piece starts at 0.
std::vector<size_t> piece_starts(std::string_view text, size_t piece_bytes) {
    constexpr std::string_view MARK = "\nBEGIN:VCARD";
    std::vector<size_t> starts{0};
    for (size_t at = piece_bytes; at < text.size();) {
        const size_t found = text.find(MARK, at);
        if (found == std::string_view::npos) break;
        size_t end = found;  // of the line before
        if (end > 0 && text[end - 1] == '\r') --end;
        if (end > 0 && text[end - 1] == '=') {
            at = found + 1;
            continue;
        }
        starts.push_back(found + 1);
        at = found + 1 + piece_bytes;
    }
    return starts;
}

// One piece of a text read beside the others.
struct Piece {
    std::string_view text;
    long line_ends = 0;
    long first_line = 1;
    Report report;
    std::string held;  // its report's lines
    std::vector<StoreCard> cards;
    bool open_at_end = false;
};

}  // namespace

std::vector<StoreCard> vcard_read_pieces(std::string_view text, Report& report, size_t piece_bytes) {
    const std::vector<size_t> starts = piece_starts(text, piece_bytes);
    if (starts.size() == 1) return read_cards(text, 1, report, nullptr);
    std::vector<Piece> pieces(starts.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        pieces[k].text = text.substr(starts[k], end - starts[k]);
        pieces[k].report = Report{report.source, report.truncate, 0, report.sink, &pieces[k].held};
    }
    // Each piece's lines counted side by side too; then its first line is known.
    side_by_side(pieces.size(), [&](size_t k) {
        pieces[k].line_ends = std::count(pieces[k].text.begin(), pieces[k].text.end(), '\n');
    });
    long line = 1;
    for (Piece& piece : pieces) {
        piece.first_line = line;
        line += piece.line_ends;
    }
    side_by_side(pieces.size(), [&](size_t k) {
        Piece& piece = pieces[k];
        piece.cards = read_cards(piece.text, piece.first_line, piece.report, &piece.open_at_end);
    });
    // A card that runs on past a cut, or more reports than a piece holds:
    // the whole text is read at once, its reports written as they come.
    for (size_t k = 0; k < pieces.size(); ++k)
        if ((pieces[k].open_at_end && k + 1 < pieces.size()) || pieces[k].report.held_full)
            return read_cards(text, 1, report, nullptr);
    size_t count = 0;
    for (const Piece& piece : pieces) count += piece.cards.size();
    std::vector<StoreCard> cards;
    cards.reserve(count);
    for (Piece& piece : pieces) {
        report_take(report, piece.report);
        cards.insert(cards.end(), std::make_move_iterator(piece.cards.begin()),
                     std::make_move_iterator(piece.cards.end()));
    }
    return cards;
}

std::vector<StoreCard> vcard_read(std::string_view text, Report& report) {
    // Pieces for every processor, none smaller than VCARD_PIECE_MIN: below
    // that the threads cost more than they save.
    constexpr size_t VCARD_PIECE_MIN = 1 << 20, VCARD_PIECES_MAX = 8;
    const size_t width = std::min(side_by_side_width(), VCARD_PIECES_MAX);
    return vcard_read_pieces(text, report, std::max(VCARD_PIECE_MIN, text.size() / width + 1));
}
