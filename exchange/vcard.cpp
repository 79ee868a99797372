// vCard reading (see vcard.h). Uses the card record, the
// field names and checked stores, the text conversions, and work side by
// side for a large input, which is read in pieces cut before a BEGIN line.
// Values are handled in Shift-JIS between the vCard's text and the card.
#include "exchange/vcard.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <span>
#include <utility>

#include "cards/card_record.h"
#include "exchange/side_by_side.h"
#include "exchange/text_codec.h"
#include "exchange/mend.h"

namespace {

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// True when text in upper case is upper_text (which is upper case).
bool equals_upper(std::string_view text, std::string_view upper_text) {
    if (text.size() != upper_text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (upper_ascii(text[i]) != upper_text[i]) return false;
    return true;
}

bool contains_upper(std::string_view text, std::string_view upper_text) {
    for (size_t i = 0; i + upper_text.size() <= text.size(); ++i)
        if (equals_upper(text.substr(i, upper_text.size()), upper_text)) return true;
    return false;
}

// What a property gives a card, known from its name.
enum PropertyKind : uint8_t {
    PK_OTHER,  // no field of its own: kept in the card store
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
    PK_UID,
    PK_AGENT,
    PK_DROPPED,  // written anew by an export
    PK_EXACT,    // X-ORNEKA-: one field as it was written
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
    {"UID", PK_UID},
    {"AGENT", PK_AGENT},
    {"VERSION", PK_DROPPED},
    {"PRODID", PK_DROPPED},
    {"REV", PK_DROPPED},
};

// Properties without a field that 備考 shows in a short form where there is room.
constexpr std::string_view SHORT_FORMS[] = {"EMAIL", "URL", "IMPP", "NICKNAME", "BDAY", "CATEGORIES"};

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

// Parameters without a name in vCard 2.1 that are no types.
bool encoding_word(std::string_view word) {
    return equals_upper(word, "QUOTED-PRINTABLE") || equals_upper(word, "BASE64") || equals_upper(word, "8BIT") ||
        equals_upper(word, "7BIT");
}

// One content line after unfolding.
struct Property {
    std::string_view name;  // as written, group removed; valid while its line is
    PropertyKind kind = PK_OTHER;
    uint16_t types = 0;               // TYPE_ bits, from TYPE= and bare 2.1 parameters
    size_t type_count = 0;            // every type given, known or not
    std::vector<std::string> values;  // components (unescaped), Shift-JIS
    std::string param_sort_as;        // SORT-AS of a 4.0 N, Shift-JIS
    std::string raw;                  // the line as it came, for the card store
    std::string replaced;             // the characters without a Shift-JIS code mended, said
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

bool named_sjis(std::string_view charset) {
    return equals_upper(charset, "SHIFT_JIS") || equals_upper(charset, "SHIFT-JIS") || equals_upper(charset, "SJIS") ||
        equals_upper(charset, "CP932") || equals_upper(charset, "WINDOWS-31J") || equals_upper(charset, "MS_KANJI");
}

bool named_latin1(std::string_view charset) {
    return equals_upper(charset, "ISO-8859-1") || equals_upper(charset, "WINDOWS-1252") ||
        equals_upper(charset, "CP1252") || equals_upper(charset, "LATIN1");
}

// Latin-1 text (as Western mail clients name it) in UTF-8.
void latin1_to_utf8(std::string_view text, std::string& out) {
    out.clear();
    for (char c : text) utf8_append(out, char32_t(static_cast<unsigned char>(c)));
}

// A value that names no character set and is no UTF-8 is Shift-JIS, or
// Latin-1 when it holds bytes that are no Shift-JIS character either.
bool guessed_sjis(std::string_view text, std::string& scratch) {
    scratch.clear();
    return sjis_to_utf8(text, scratch);
}

bool high_bytes(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

// The buffers parse_line puts texts together in, kept from line to line.
struct LineScratch {
    std::string name, params, types, values, unquoted, decoded, sort_as, latin1;
};

// Parses one logical line into property, whose strings are reused from
// the line before. False for a line without a colon.
bool parse_line(std::string_view line, long number, Property& property, LineScratch& s) {
    property.line = number;
    property.types = 0;
    property.type_count = 0;
    property.replaced.clear();
    property.param_sort_as.clear();
    size_t used = 0;  // the values filled; the strings after them are left over
    const size_t colon = value_colon(line);
    if (colon == std::string_view::npos) {
        property.values.clear();
        return false;
    }
    property.raw.assign(line);
    bool qp = false, sjis = false, utf8 = false, latin1 = false, first = true;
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
            else if (!encoding_word(key))
                property.add_type(key);  // 2.1: TEL;CELL
        } else if (equals_upper(key, "TYPE")) {
            each_component(value, ',', s.types, [&](std::string_view t) { property.add_type(t); });
        } else if (equals_upper(key, "ENCODING")) {
            qp = equals_upper(value, "QUOTED-PRINTABLE");
        } else if (equals_upper(key, "CHARSET")) {
            sjis = named_sjis(value);
            utf8 = equals_upper(value, "UTF-8");
            latin1 = named_latin1(value);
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
    // No character set named, and no UTF-8: Shift-JIS, as Japanese phones
    // wrote it. Known before the value is split when a backslash in it may
    // be the second byte of a character.
    const bool guess = !sjis && !utf8 && !latin1;
    if (guess && value.find('\\') != std::string_view::npos && high_bytes(value) && !utf8_valid(value) &&
        guessed_sjis(value, s.latin1))
        sjis = true;
    auto to_sjis = [&](std::string_view text, std::string& out) {
        if (!sjis && !latin1 && utf8_to_sjis(text, out)) return;  // the common case
        const bool guessed = guess && !utf8_valid(text);
        if (sjis || (guessed && guessed_sjis(text, s.latin1))) {
            out.assign(text);
            return;
        }
        if (latin1 || guessed) {
            latin1_to_utf8(text, s.latin1);
            text = s.latin1;
            if (utf8_to_sjis(text, out)) return;
        }
        MendedText mended = mend_text(text, std::string::npos);
        out += mended.sjis;
        if (property.replaced.empty()) property.replaced = std::move(mended.done);
    };
    auto add = [&](std::string_view component) {
        if (used == property.values.size()) property.values.emplace_back();
        std::string& converted = property.values[used++];
        converted.clear();
        to_sjis(component, converted);
    };
    each_component(value, ';', s.values, add, sjis);
    property.values.resize(used);
    if (!s.sort_as.empty()) {
        std::string replaced = std::move(property.replaced);
        property.param_sort_as.clear();
        to_sjis(s.sort_as, property.param_sort_as);
        property.replaced = std::move(replaced);
    }
    return true;
}

// ---------------------------------------------------------------------------
// A property as a vCard 4.0 line for the card store: its group and name,
// its parameters but for the character set and the encoding, the bare
// types of 2.1 and TYPE= as one TYPE= list, and its value in UTF-8 with
// 4.0's escapes; an inline picture, sound or key as a data: URI.

// The media type of an inline PHOTO, LOGO, SOUND or KEY of the given type.
std::string media_type(std::string_view name, std::string_view type) {
    if (type.find('/') != std::string_view::npos) return lower(type);
    if (equals_upper(name, "KEY")) {
        if (equals_upper(type, "PGP")) return "application/pgp-keys";
        if (equals_upper(type, "X509")) return "application/pkix-cert";
        return "application/octet-stream";
    }
    if (type.empty()) return "application/octet-stream";
    if (equals_upper(name, "SOUND")) return equals_upper(type, "WAVE") ? "audio/wav" : "audio/" + lower(type);
    return "image/" + lower(type);
}

// The value's text in UTF-8 with 4.0's escapes; a 2.1 value (whose only
// escape is "\;") has its commas and backslashes escaped.
void escaped_value(std::string_view value, bool v21, std::string& out) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
            out += "\\n";
        } else if (v21 && c == ',') {
            out += "\\,";
        } else if (v21 && c == '\\' && !(i + 1 < value.size() && value[i + 1] == ';')) {
            out += "\\\\";
        } else {
            out += c;
        }
    }
}

void append_lower(std::string& out, std::string_view text) {
    for (char c : text) out += lower_ascii(c);
}

std::string line4(std::string_view raw, bool v21) {
    const size_t colon = value_colon(raw);
    const std::string_view head = raw.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : raw.substr(colon + 1);
    size_t name_end = 0;
    while (name_end < head.size() && head[name_end] != ';') ++name_end;
    const std::string_view full_name = head.substr(0, name_end);
    const size_t dot = full_name.find('.');
    const std::string_view name = full_name.substr(dot + 1);
    const bool media = equals_upper(name, "PHOTO") || equals_upper(name, "LOGO") || equals_upper(name, "SOUND") ||
        equals_upper(name, "KEY");
    bool qp = false, base64 = false, sjis = false, latin1 = false, pref = false;
    std::string types, others;  // ",a,b" and ";K=V;K=V"
    std::string_view first_type;
    auto add_type = [&](std::string_view t) {
        if (equals_upper(t, "PREF")) {
            pref = true;
        } else if (!t.empty()) {
            if (first_type.empty()) first_type = t;
            types += ',';
            append_lower(types, t);
        }
    };
    bool quoted = false;
    for (size_t from = name_end + 1, i = from; from <= head.size() && name_end < head.size(); ++i) {
        if (i < head.size() && head[i] == '"') quoted = !quoted;
        if (i < head.size() && (head[i] != ';' || quoted)) continue;
        const std::string_view param = head.substr(from, i - from);
        from = i + 1;
        const size_t eq = param.find('=');
        const std::string_view key = param.substr(0, eq);
        const std::string_view v = eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
        if (eq == std::string_view::npos) {
            if (equals_upper(key, "QUOTED-PRINTABLE")) qp = true;
            else if (equals_upper(key, "BASE64")) base64 = true;
            else if (!encoding_word(key)) add_type(key);
        } else if (equals_upper(key, "TYPE")) {
            for (size_t at = 0; at <= v.size();) {
                const size_t comma = std::min(v.find(',', at), v.size());
                std::string_view t = v.substr(at, comma - at);
                while (!t.empty() && t.front() == '"') t.remove_prefix(1);
                while (!t.empty() && t.back() == '"') t.remove_suffix(1);
                add_type(t);
                at = comma + 1;
            }
        } else if (equals_upper(key, "ENCODING")) {
            qp = equals_upper(v, "QUOTED-PRINTABLE");
            base64 = equals_upper(v, "BASE64") || equals_upper(v, "B");
        } else if (equals_upper(key, "CHARSET")) {
            sjis = named_sjis(v);
            latin1 = named_latin1(v);
        } else if (equals_upper(key, "VALUE") && (equals_upper(v, "URI") || equals_upper(v, "URL"))) {
            // a URI is the value type of these properties in 4.0
            if (!media && !equals_upper(name, "URL")) others += ";VALUE=uri";
        } else {
            others += ';';
            others += upper(key);
            others += param.substr(eq);
        }
    }
    std::string out;
    out.reserve(raw.size() + 16);
    out.append(full_name.substr(0, dot + 1));
    out += upper(name);
    if (base64) {
        out += ":data:";
        out += media_type(name, first_type);
        out += ";base64,";
        for (char c : value)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
        return out;
    }
    if (!types.empty()) out.append(";TYPE=").append(types, 1);
    if (pref) out += ";PREF=1";
    out += others;
    out += ':';
    std::string decoded, utf8;
    if (qp) {
        quoted_printable(value, decoded);
        value = decoded;
    }
    if (latin1 || (!sjis && high_bytes(value) && !utf8_valid(value) && !guessed_sjis(value, utf8))) {
        latin1_to_utf8(value, utf8);
        value = utf8;
    } else if (sjis || (high_bytes(value) && !utf8_valid(value))) {
        utf8.clear();
        sjis_to_utf8(value, utf8);
        value = utf8;
    }
    escaped_value(value, v21, out);
    return out;
}

// Calls visit(line, number) for each logical line of the text with the
// physical line it starts on (the text's first is first_line): folded lines
// joined, the soft line breaks of quoted-printable values, and the base64
// lines of a 2.1 picture that are not indented (up to the empty line that
// ends it). Line ends are LF, CR LF or CR CR LF. A line that is not
// continued is passed as it stands in the text; one buffer holds a line
// being joined.
template <typename Visit>
void each_logical_line(std::string_view text, long first_line, Visit visit) {
    std::string joined;
    std::string_view current;  // the logical line so far: in the text, or in joined
    bool in_joined = false;
    long current_at = 0, number = first_line - 1;
    bool have = false;     // a logical line was begun
    bool qp_open = false;  // the line before ended with a quoted-printable soft break
    bool blank = false;    // an empty line since the logical line began
    auto join = [&](std::string_view more) {
        if (!in_joined) joined.assign(current);
        in_joined = true;
        joined += more;
        current = joined;
    };
    // A line of base64 alone, going on with a picture begun above.
    auto base64_run = [&](std::string_view line) {
        if (!have || blank || line.find(':') != std::string_view::npos) return false;
        for (char c : line)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return false;
        const std::string_view head = current.substr(0, value_colon(current));
        return contains_upper(head, "BASE64") || contains_upper(head, "ENCODING=B");
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end + 1;
        ++number;
        if (qp_open && have) {
            current.remove_suffix(1);  // the '='
            if (in_joined) joined.pop_back();
            join(line);
        } else if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && have) {
            join(line.substr(1));
        } else if (!line.empty() && base64_run(line)) {
            join(line);
        } else if (!line.empty()) {
            if (have) visit(current, current_at);
            current = line;
            in_joined = false;
            current_at = number;
            have = true;
            blank = false;
        } else {
            qp_open = false;
            blank = have;
            continue;
        }
        qp_open = current.back() == '=' && value_colon(current) != std::string::npos &&
            contains_upper(current.substr(0, value_colon(current)), "QUOTED-PRINTABLE");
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

// A number (Shift-JIS) as the entry form writes numbers; empty when that
// is no Shift-JIS text.
std::string phone_written(std::string_view number) {
    std::string sjis;
    if (!utf8_to_sjis(mend_phone(to_utf8(number)), sjis)) sjis.clear();
    return sjis;
}

// The source a card field was made from: the properties behind it, and
// whether the card store keeps them even when the field holds the value
// as it came (N and FN behind 氏名, a number's types, an address).
struct FieldSource {
    std::array<const Property*, 4> from{};
    size_t count = 0;
    bool always = false;
    bool mended = false;

    void set(std::initializer_list<const Property*> properties, bool keep_always) {
        count = 0;
        for (const Property* p : properties)
            if (p != nullptr && count < from.size()) from[count++] = p;
        always = keep_always;
    }
    bool same(const FieldSource& other) const {
        return count == other.count && std::equal(from.begin(), from.begin() + std::ptrdiff_t(count), other.from.begin());
    }
    // What was said of characters replaced in the properties ("" when none).
    std::string_view replaced() const {
        for (size_t k = 0; k < count; ++k)
            if (!from[k]->replaced.empty()) return from[k]->replaced;
        return {};
    }
};

// One vCard as it is read: the properties, then the card built from them.
// One builder serves the cards of a file in turn (begin starts each); the
// fields' texts are put together in place.
struct Builder {
    explicit Builder(Report& r) : report(r) {}
    Report& report;
    long begin_line = 0;
    bool v21 = false;  // VERSION:2.1: values without escapes but "\;"
    std::array<Kept, CARD_FIELDS> exact;  // the X-ORNEKA- value of each field
    std::array<std::string, CARD_FIELDS> value;
    std::array<long, CARD_FIELDS> line{};
    std::array<FieldSource, CARD_FIELDS> source;
    std::vector<std::pair<std::string, long>> extra;  // short forms for 備考
    std::vector<std::string> kept;                    // vCard 4.0 lines for the card store
    std::string uid;
    Kept fn, n, org, note, title, role, sort_string, phonetic_last, phonetic_first, sound;
    Properties addresses, labels, phones;
    std::string scratch, part;  // a joined value on its way to a field or the extras
    std::string folded, unfolded;           // the card as this program writes it
    std::vector<std::string_view> own_lines;  // its lines, in unfolded

    // The lines vcard_write_card makes of the card, unfolded, without their
    // line ends, into own_lines.
    void written_lines(const CardRecord& card) {
        folded.clear();
        vcard_write_card(card, folded);
        unfolded.clear();
        const std::string_view text = folded;
        for (size_t at = 0; at < text.size();) {
            const size_t fold = std::min(text.find("\r\n ", at), text.size());
            unfolded.append(text.substr(at, fold - at));
            at = fold + 3;
        }
        own_lines.clear();
        const std::string_view lines = unfolded;
        for (size_t at = 0; at < lines.size();) {
            const size_t end = std::min(lines.find("\r\n", at), lines.size());
            own_lines.push_back(lines.substr(at, end - at));
            at = end + 2;
        }
    }

    void begin(long at) {
        begin_line = at;
        v21 = false;
        for (Kept& e : exact) e.held = false;
        for (std::string& text : value) text.clear();
        line.fill(0);
        source.fill(FieldSource{});
        extra.clear();
        kept.clear();
        uid.clear();
        for (Kept* k : {&fn, &n, &org, &note, &title, &role, &sort_string, &phonetic_last, &phonetic_first, &sound})
            k->held = false;
        addresses.count = labels.count = phones.count = 0;
    }

    // A card written by this program carries its fields exactly; its N, FN
    // and types are made from them again on the way out.
    bool own() const {
        for (const Kept& e : exact)
            if (e) return true;
        return false;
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
    // A short form for 備考 (a label and the text).
    void show(std::string_view label, std::string_view text, long at) {
        if (text.empty()) return;
        std::string item;
        item.reserve(label.size() + 1 + text.size());
        item.append(label).append(" ").append(text);
        extra.emplace_back(std::move(item), at);
    }
    void show_joined(std::string_view label, const Property& p, std::string_view separator) {
        join_into(scratch, p.values, separator);
        show(label, scratch, p.line);
    }
    void keep_line(const Property& p) { kept.push_back(line4(p.raw, v21)); }
    // A property of which a card takes one: a second one is kept in the store.
    void take_one(Kept& k, Property& p) {
        if (k)
            keep_line(p);
        else
            k.keep(p);
    }

    // Takes the parsed line p, which may be left holding another's strings.
    void take(Property& p) {
        switch (p.kind) {
        case PK_EXACT: {
            scratch.assign(p.name, 9);
            for (char& c : scratch) c = lower_ascii(c);
            const int f = field_by_name(scratch);
            if (f >= 0)
                exact[size_t(f)].keep(p);
            else
                keep_line(p);
            break;
        }
        case PK_FN: take_one(fn, p); break;
        case PK_N: take_one(n, p); break;
        case PK_SORT_STRING: take_one(sort_string, p); break;
        case PK_PHONETIC_LAST: take_one(phonetic_last, p); break;
        case PK_PHONETIC_FIRST: take_one(phonetic_first, p); break;
        case PK_SOUND:
            if (p.has(TYPE_X_IRMC_N))
                take_one(sound, p);
            else
                keep_line(p);
            break;
        case PK_ORG: take_one(org, p); break;
        case PK_TITLE: take_one(title, p); break;
        case PK_ROLE: take_one(role, p); break;
        case PK_ADR: addresses.add(p); break;
        case PK_LABEL: labels.add(p); break;
        case PK_TEL: phones.add(p); break;
        case PK_NOTE: take_one(note, p); break;
        case PK_UID: uid.assign(p.raw, value_colon(p.raw) + 1); break;
        case PK_AGENT:
            if (equals_upper(std::string_view(value_at(p, 0)).substr(0, 11), "BEGIN:VCARD"))
                report_note(report, p.line, "AGENT: a vCard inside the vCard: skipped");
            else
                keep_line(p);
            break;
        case PK_DROPPED:
            if (equals_upper(p.name, "VERSION")) v21 = value_at(p, 0) == "2.1";
            break;
        case PK_BEGIN:
        case PK_END:
        case PK_OTHER:
            keep_line(p);
            for (std::string_view shown : SHORT_FORMS)
                if (equals_upper(p.name, shown)) show_joined(shown, p, ";");
            break;
        }
    }

    // The formatted name, or family and given name; the other parts of N
    // (additional names, prefix, suffix) shown when the name lacks them.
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
                    show("N", value_at(*n, k), n->line);
        line[CF_NAME] = fn ? fn->line : n ? n->line : begin_line;
        source[CF_NAME].set({fn ? &*fn : nullptr, n ? &*n : nullptr}, true);
    }

    // The sort string, the SORT-AS of N, the phonetic names, or the 2.1
    // sound of the name, whichever comes first.
    void place_kana() {
        std::string& kana = value[CF_KANA];
        kana.assign(sort_string ? value_at(*sort_string, 0) : std::string());
        FieldSource& from = source[CF_KANA];
        if (!kana.empty()) from.set({&*sort_string}, true);
        if (kana.empty() && n)  // N's own line is kept behind 氏名
            each_component(n->param_sort_as, ',', part, [&](std::string_view piece) {
                if (piece.empty()) return;
                if (!kana.empty()) kana += ' ';
                kana += piece;
            });
        if (kana.empty()) {
            join_into(kana,
                      {phonetic_last ? value_at(*phonetic_last, 0) : std::string_view(),
                       phonetic_first ? value_at(*phonetic_first, 0) : std::string_view()},
                      " ");
            if (!kana.empty())
                from.set({phonetic_last ? &*phonetic_last : nullptr, phonetic_first ? &*phonetic_first : nullptr}, true);
        }
        if (kana.empty() && sound) {
            join_into(kana, sound->values, " ");
            from.set({&*sound}, true);
        }
        line[CF_KANA] = from.count ? from.from[0]->line : begin_line;
        // A reading given twice over: one not taken that says another thing
        // is kept as it came.
        auto taken = [&](const Kept& k) {
            return std::find(from.from.begin(), from.from.begin() + std::ptrdiff_t(from.count), &*k) !=
                from.from.begin() + std::ptrdiff_t(from.count);
        };
        if (sort_string && !taken(sort_string) && value_at(*sort_string, 0) != kana) keep_line(*sort_string);
        if ((phonetic_last && !taken(phonetic_last)) || (phonetic_first && !taken(phonetic_first))) {
            join_into(part,
                      {phonetic_last ? value_at(*phonetic_last, 0) : std::string_view(),
                       phonetic_first ? value_at(*phonetic_first, 0) : std::string_view()},
                      " ");
            if (part != kana)
                for (const Kept* k : {&phonetic_last, &phonetic_first})
                    if (*k) keep_line(**k);
        }
        if (sound && !taken(sound)) {
            join_into(part, sound->values, " ");
            if (part != kana) keep_line(*sound);
        }
    }

    // The first unit of ORG, without a second company name written after
    // it; the other units as the department.
    void place_company() {
        std::string_view company = value_at(*org, 0);
        const std::vector<std::string>& values = exact[CF_COMPANY2]->values;
        const std::string tail = exact[CF_COMPANY2] && !values.empty() ? values.front() : std::string();
        if (!tail.empty() && company.size() > tail.size() && company.ends_with(tail) &&
            company[company.size() - tail.size() - 1] == ' ')
            company.remove_suffix(tail.size() + 1);
        set(CF_COMPANY1, company, org->line);
        const std::span<const std::string> units(org->values);
        set_joined(CF_DEPARTMENT, units.empty() ? units : units.subspan(1), " ", org->line);
        // Kept as it came: 部署名 joins the units after the first.
        source[CF_COMPANY1].set({&*org}, true);
        source[CF_DEPARTMENT].set({&*org}, true);
    }

    void place_one(int f, const Kept& k) {
        if (!k) return;
        set_joined(f, k->values, ";", k->line);
        source[size_t(f)].set({&*k}, false);
    }

    // A number goes to the field its types name, else to 電話他１; one the
    // entry form does not take as it stands is written as the form writes
    // numbers (reported). One that finds its fields taken is kept in the
    // store, and one the form does not take even so is kept there, reported.
    void place_phone(const Property& p) {
        std::string& number = scratch;
        join_into(number, p.values, ";");
        if (number.starts_with("tel:")) number.erase(0, 4);
        if (number.empty()) return;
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
        // A number the form takes as it stands stays as it is.
        auto takes = [&](const std::string& text) {
            return field_check_message(target, text.c_str()) == nullptr &&
                text.size() <= size_t(card_field_max(CardField(target)));
        };
        const std::string written = takes(number) ? number : phone_written(number);
        if (written.empty() || field_check_message(target, written.c_str()) != nullptr ||
            written.size() > size_t(card_field_max(CardField(target)))) {
            report_note(report, p.line,
                        "TEL: \"" + to_utf8(number) + "\" is no number the entry form takes: kept in the card store");
            keep_line(p);
            show("TEL", number, p.line);
            return;
        }
        for (int f : {target, int(CF_TEL_OTHER)}) {
            if (!value[size_t(f)].empty() || exact[size_t(f)]) continue;
            if (written != number)
                report_note(report, p.line,
                            field_name_utf8(f) + ": \"" + to_utf8(number) + "\" written as \"" + written +
                                "\" (the number as it came kept in the card store)");
            set(f, written, p.line);
            source[size_t(f)].set({&p}, true);
            source[size_t(f)].mended = written != number;
            return;
        }
        keep_line(p);
        show("TEL", number, p.line);
    }

    // The address whose types say work, else the first; its label with it.
    void place_address() {
        if (addresses.empty()) {
            for (const Property& l : labels) {
                keep_line(l);
                show_joined("LABEL", l, ";");
            }
            return;
        }
        auto work = std::find_if(addresses.begin(), addresses.end(),
                                 [](const Property& p) { return p.has(TYPE_WORK); });
        const Property& chosen = work != addresses.end() ? *work : addresses.front();
        const Property* label = nullptr;
        for (const Property& l : labels)
            if (label == nullptr && (labels.count == 1 || (l.types & (TYPE_WORK | TYPE_HOME)) == (chosen.types & (TYPE_WORK | TYPE_HOME))))
                label = &l;
        for (const Property& l : labels)
            if (&l != label) keep_line(l);
        // Street, then locality and region as one line; the extended address
        // (building) as the second line; the country shown with the extras.
        set_joined(CF_ADDRESS1, {value_at(chosen, 4), value_at(chosen, 3), value_at(chosen, 2)}, " ",
                   chosen.line);
        set_joined(CF_ADDRESS2, {value_at(chosen, 1), value_at(chosen, 0)}, " ", chosen.line);
        set(CF_POSTCODE, value_at(chosen, 5), chosen.line);
        show("ADR", value_at(chosen, 6), chosen.line);
        for (int f : {CF_POSTCODE, CF_ADDRESS1, CF_ADDRESS2}) source[size_t(f)].set({&chosen, label}, true);
        for (const Property& a : addresses) {
            if (&a == &chosen) continue;
            keep_line(a);
            show_joined("ADR", a, " ");
        }
    }

    // Mends field f's text so that it goes into the field as the entry form
    // would take it: line ends and other control characters as spaces, a
    // postcode or a date that the field does not take left out, a text too
    // long cut at a character boundary. What was done is reported, and the
    // field's source kept in the card store.
    void settle(int f) {
        std::string& text = value[size_t(f)];
        FieldSource& from = source[size_t(f)];
        std::string what;
        auto done = [&](std::string_view w) { what.append(what.empty() ? "" : "; ").append(w); };
        if (!text.empty() && !from.replaced().empty()) done(from.replaced());
        bool spaced = false;
        size_t o = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (sjis_lead(c) && i + 1 < text.size()) {
                text[o++] = text[i];
                text[o++] = text[++i];
            } else if (c < 0x20 || c == 0x7F) {
                spaced = true;
                if (!(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) text[o++] = ' ';
            } else {
                text[o++] = char(c);
            }
        }
        text.resize(o);
        if (spaced) done("line ends written as spaces");
        if (!text.empty() && f == CF_POSTCODE && field_check_message(f, text.c_str()) != nullptr) {
            std::string_view code = text;
            if (code.starts_with("\x81\xA7")) code.remove_prefix(2);  // 〒
            text = phone_written(code);
        }
        if (!text.empty() && field_check_message(f, text.c_str()) != nullptr) {
            done("\"" + to_utf8(text) + "\" is not what the field takes: left out");
            text.clear();
        }
        const size_t room = size_t(card_field_max(CardField(f)));
        if (text.size() > room) {
            if (f == CF_POSTCODE) extra.emplace_back("\x81\xA7" + text, line[size_t(f)]);  // 〒 and the whole code
            text.resize(card_text_cut(text, room));
            while (!text.empty() && text.back() == ' ') text.pop_back();
            done("cut to " + std::to_string(text.size()) + " bytes");
        }
        if (what.empty()) return;
        from.mended = true;
        report_note(report, line[size_t(f)] ? line[size_t(f)] : begin_line,
                    field_name_utf8(f) + ": " + what + " (the whole value kept in the card store)");
    }

    // The originals of the fields the store keeps a source for: fields of
    // one source together, their texts as stored, the source's lines. A
    // card this program wrote gives its fields as the writer makes them of
    // the fields; a source line that is not among those (an original the
    // writer put back, a number's types as they came) is kept again.
    void keep_originals(StoreCard& in, bool own_card) {
        if (own_card) written_lines(in.card);
        auto as_written = [&](const FieldSource& from) {
            for (size_t k = 0; k < from.count; ++k)
                if (std::find(own_lines.begin(), own_lines.end(), from.from[k]->raw) == own_lines.end()) return false;
            return true;
        };
        uint32_t done = 0;
        for (int f = 0; f < CARD_FIELDS; ++f) {
            const FieldSource& from = source[size_t(f)];
            if (from.count == 0 || (done & store_field_bit(CardField(f)))) continue;
            uint32_t fields = 0;
            bool wanted = false;
            for (int g = f; g < CARD_FIELDS; ++g) {
                if (!source[size_t(g)].same(from)) continue;
                fields |= store_field_bit(CardField(g));
                wanted = wanted || source[size_t(g)].mended ||
                    (source[size_t(g)].always && (!own_card || !as_written(source[size_t(g)])));
            }
            done |= fields;
            if (!wanted) continue;
            if (in.originals.empty()) in.originals.reserve(8);
            StoreOriginal& o = in.originals.emplace_back();
            o.fields = fields;
            o.stored = store_fields_image(in.card, fields);
            for (size_t k = 0; k < from.count; ++k) {
                if (k) o.lines += '\n';
                o.lines += line4(from.from[k]->raw, v21);
            }
        }
    }

    void build(StoreCard& in) {
        const bool own_card = own();
        place_name();
        place_kana();
        if (org) place_company();
        place_one(CF_POSITION, title);
        place_one(CF_WORK, role);
        place_address();
        for (const Property& p : phones) place_phone(p);
        place_one(CF_REMARKS, note);
        for (int f = 0; f < CARD_FIELDS; ++f) {
            const Kept& e = exact[size_t(f)];
            if (!e) continue;
            join_into(value[size_t(f)], e->values, ";");
            line[size_t(f)] = e->line;
            source[size_t(f)].set({&*e}, false);
        }
        for (int f = 0; f < CARD_FIELDS; ++f) settle(f);
        // The short forms go to 備考 where they fit whole; all of them are
        // in the store.
        std::string& remarks = value[CF_REMARKS];
        const size_t room = size_t(card_field_max(CF_REMARKS));
        bool short_forms = false;
        for (const auto& item : extra) {
            const std::string& text = item.first;
            if (remarks.size() + (remarks.empty() ? 0 : 2) + text.size() > room) continue;
            if (!remarks.empty()) remarks += "; ";
            remarks += text;
            source[CF_REMARKS].mended = true;  // 備考 is no longer what the note said
            short_forms = true;
        }
        record_clear(in.card);
        for (int f = 0; f < CARD_FIELDS; ++f) {
            if (value[size_t(f)].empty()) continue;
            const long at = line[size_t(f)] ? line[size_t(f)] : begin_line;
            field_store_sjis(in.card, f, value[size_t(f)], report, at);
        }
        keep_originals(in, own_card);
        // 備考 made of short forms alone: an original without lines says so,
        // so that an export gives back no note that never came in.
        if (short_forms && source[CF_REMARKS].count == 0) {
            StoreOriginal& o = in.originals.emplace_back();
            o.fields = store_field_bit(CF_REMARKS);
            o.stored = store_fields_image(in.card, o.fields);
        }
        in.kept = kept;
        in.uid = uid;
    }
};

bool vcard_line(std::string_view line, std::string_view upper_line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return equals_upper(line, upper_line);
}

// The cards the text ends, counted roughly (case as written): room for them.
size_t cards_ended(std::string_view text) {
    constexpr std::string_view END = "END:VCARD";
    size_t ends = 0;
    for (const char *at = text.data(), *stop = text.data() + text.size();
         (at = static_cast<const char*>(memmem(at, size_t(stop - at), END.data(), END.size()))) != nullptr;
         at += END.size())
        ++ends;
    return ends;
}

// The vCards of text, whose first line is first_line; *open_at_end (when
// asked) tells whether its last card lacks its END.
std::vector<StoreCard> read_cards(std::string_view text, long first_line, Report& report, bool* open_at_end) {
    std::vector<StoreCard> cards;
    cards.reserve(cards_ended(text));
    Builder builder(report);
    bool open = false;        // a BEGIN:VCARD without its END so far
    bool agent_next = false;  // an AGENT without a value: its vCard follows
    int nested = 0;           // the depth of an AGENT's vCard being skipped
    Property p;               // each line in turn
    LineScratch scratch;
    each_logical_line(text, first_line, [&](std::string_view line, long number) {
        if (nested > 0) {
            if (vcard_line(line, "BEGIN:VCARD")) ++nested;
            if (vcard_line(line, "END:VCARD")) --nested;
            return;
        }
        if (!parse_line(line, number, p, scratch)) {
            report_note(report, number,
                        open ? "not a vCard line (no colon): skipped"
                             : "a line outside BEGIN:VCARD ... END:VCARD: skipped");
            return;
        }
        const bool begin = p.kind == PK_BEGIN, end = p.kind == PK_END;
        const bool vcard = (begin || end) && equals_upper(value_at(p, 0), "VCARD");
        const bool agent = agent_next;
        agent_next = false;
        if (begin && vcard) {
            if (open && agent) {
                nested = 1;
                report_note(report, number, "AGENT: a vCard inside the vCard: skipped");
                return;
            }
            if (open)
                report_error(report, builder.begin_line,
                             "a vCard without END:VCARD (line " + std::to_string(number) + " begins another)");
            builder.begin(number);
            open = true;
        } else if (end && vcard) {
            if (!open) {
                report_note(report, number, "END:VCARD without BEGIN:VCARD: skipped");
                return;
            }
            builder.build(cards.emplace_back());
            open = false;
        } else if (open) {
            agent_next = p.kind == PK_AGENT && value_at(p, 0).empty() && p.values.size() <= 1;
            if (!agent_next) builder.take(p);
        } else {
            report_note(report, number, "a line outside BEGIN:VCARD ... END:VCARD: skipped");
        }
    });
    if (open) report_error(report, builder.begin_line, "a vCard without END:VCARD: the input is cut off");
    if (open_at_end) *open_at_end = open;
    return cards;
}

// The text as UTF-8 with LF line ends (or CR LF): UTF-16 (by its byte-order
// mark, or the zero byte of its first character) converted, a UTF-8
// byte-order mark dropped, CR line ends made LF. `held` holds a text that
// had to be made.
std::string_view decoded_text(std::string_view text, std::string& held) {
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0xFFu; };
    int utf16 = 0;  // 1 little-endian, 2 big-endian
    size_t from = 0;
    if (byte(0) == 0xFF && byte(1) == 0xFE) utf16 = 1, from = 2;
    else if (byte(0) == 0xFE && byte(1) == 0xFF) utf16 = 2, from = 2;
    else if (text.size() >= 2 && byte(0) != 0 && byte(1) == 0) utf16 = 1;
    else if (text.size() >= 2 && byte(0) == 0 && byte(1) != 0) utf16 = 2;
    if (utf16 != 0) {
        held.clear();
        held.reserve(text.size() * 3 / 2);
        utf16_append_utf8(text.substr(from), utf16 == 2, held);
        text = held;
    }
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (text.find('\n') == std::string_view::npos && text.find('\r') != std::string_view::npos) {
        if (text.data() != held.data()) held.assign(text);
        else held.erase(0, held.size() - text.size());
        std::replace(held.begin(), held.end(), '\r', '\n');
        text = held;
    }
    return text;
}

// True when a line of the text is BEGIN:VCARD, in any case.
bool has_begin(std::string_view text) {
    for (size_t at = text.find("BEGIN:VCARD"); at != std::string_view::npos; at = text.find("BEGIN:VCARD", at + 1))
        if (at == 0 || text[at - 1] == '\n') return true;
    for (size_t at = 0; at < text.size();) {
        if (equals_upper(text.substr(at, 11), "BEGIN:VCARD")) return true;
        const size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    return false;
}

// Where the text may be cut into pieces of about piece_bytes: before a
// line "BEGIN:VCARD" whose line before is complete (it does not end in a
// quoted-printable soft break), so that no logical line spans a cut. The
// first piece starts at 0 and is of about first_bytes.
std::vector<size_t> piece_starts(std::string_view text, size_t piece_bytes, size_t first_bytes) {
    constexpr std::string_view MARK = "\nBEGIN:VCARD";
    std::vector<size_t> starts{0};
    for (size_t at = first_bytes; at < text.size();) {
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
    size_t ends = 0;  // its cards, counted roughly
    bool open_at_end = false;
};

}  // namespace

namespace {

// Pieces none smaller than VCARD_PIECE_MIN: below that the threads cost
// more than they save.
constexpr size_t VCARD_PIECE_MIN = 1 << 20, VCARD_PIECES_MAX = 8;

size_t vcard_width() { return std::min(side_by_side_width(), VCARD_PIECES_MAX); }

// The reading of vcard_read_pieces, its pieces taken in order by `workers`
// tasks; with take (not null), a task more hands each piece's cards to it
// as soon as that piece and those before it are read; with prepare, the
// task that read a piece hands it there first.
std::vector<StoreCard> read_pieces(std::string_view input, Report& report, size_t piece_bytes, size_t workers,
                                   const VcardTake* take, bool* taken, const VcardPrepare* prepare) {
    if (taken) *taken = true;
    std::string held;
    const std::string_view text = decoded_text(input, held);
    if (!has_begin(text)) {
        if (!text.empty()) report_error(report, 1, "not a vCard stream: no line BEGIN:VCARD");
        return {};
    }
    // With take, a first piece smaller than the others, so that the taker
    // begins early.
    constexpr size_t FIRST_TAKEN_BYTES = 1 << 17;
    const std::vector<size_t> starts =
        piece_starts(text, piece_bytes, take ? std::min(piece_bytes, FIRST_TAKEN_BYTES) : piece_bytes);
    if (starts.size() == 1) {
        std::vector<StoreCard> cards = read_cards(text, 1, report, nullptr);
        if (prepare) (*prepare)(0, cards);
        if (take) (*take)(0, cards);
        return cards;
    }
    std::vector<Piece> pieces(starts.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        pieces[k].text = text.substr(starts[k], end - starts[k]);
        pieces[k].report = report;
        pieces[k].report.errors = 0;
        pieces[k].report.held = &pieces[k].held;
        pieces[k].report.held_full = false;
    }
    // Each piece's lines (and roughly its cards) counted side by side too;
    // then its first line is known.
    const size_t counters = std::min(pieces.size(), vcard_width());
    side_by_side(counters, [&](size_t t) {
        for (size_t k = t; k < pieces.size(); k += counters) {
            pieces[k].line_ends = std::count(pieces[k].text.begin(), pieces[k].text.end(), '\n');
            pieces[k].ends = cards_ended(pieces[k].text);
        }
    });
    long line = 1;
    size_t ends = 0;
    for (Piece& piece : pieces) {
        piece.first_line = line;
        line += piece.line_ends;
        ends += piece.ends;
    }
    // A card that runs on past a cut, or more reports than a piece holds:
    // the whole text is read at once, its reports written as they come.
    auto whole_again = [&](size_t k) {
        return (pieces[k].open_at_end && k + 1 < pieces.size()) || pieces[k].report.held_full;
    };
    // The pieces in order, each read by the first task free; with take, a
    // task more hands each on as soon as it and those before it are read,
    // and the last task puts them together in order as they are ready (read,
    // or handed on). The taker waits only for readers and the last task for
    // the others, so that a task whose thread does not start, run after the
    // others, waits for nothing.
    std::vector<std::atomic<bool>> read(pieces.size()), ready(pieces.size());
    std::atomic<size_t> next{0};
    std::vector<StoreCard> cards;
    cards.reserve(ends);
    bool whole = true;                // every piece was its own (the last task's)
    std::atomic<bool> handed = true;  // the pieces handed on so far are the cards to come
    workers = std::clamp(workers, size_t(1), pieces.size());
    const size_t taker = take ? workers : SIZE_MAX, gatherer = workers + (take ? 1 : 0);
    auto set = [](std::atomic<bool>& flag) {
        flag.store(true);
        flag.notify_all();
    };
    side_by_side(gatherer + 1, [&](size_t task) {
        if (task == gatherer) {
            for (size_t k = 0; k < pieces.size() && whole; ++k) {
                ready[k].wait(false);
                whole = handed && !whole_again(k);
                if (whole)
                    cards.insert(cards.end(), std::make_move_iterator(pieces[k].cards.begin()),
                                 std::make_move_iterator(pieces[k].cards.end()));
            }
            return;
        }
        if (task == taker) {
            for (size_t k = 0; k < pieces.size(); ++k) {
                read[k].wait(false);
                if (handed && whole_again(k)) handed = false;
                if (handed) (*take)(k, pieces[k].cards);
                set(ready[k]);
            }
            return;
        }
        for (size_t k; (k = next.fetch_add(1)) < pieces.size();) {
            Piece& piece = pieces[k];
            piece.cards = read_cards(piece.text, piece.first_line, piece.report, &piece.open_at_end);
            if (prepare) (*prepare)(k, piece.cards);
            set(read[k]);
            if (!take) set(ready[k]);
        }
    });
    if (!whole) {
        if (taken) *taken = false;
        return read_cards(text, 1, report, nullptr);
    }
    for (Piece& piece : pieces) report_take(report, piece.report);
    return cards;
}

}  // namespace

std::vector<StoreCard> vcard_read_pieces(std::string_view input, Report& report, size_t piece_bytes) {
    return read_pieces(input, report, piece_bytes, SIZE_MAX, nullptr, nullptr, nullptr);
}

std::vector<StoreCard> vcard_read(std::string_view text, Report& report) {
    // A piece for every processor.
    const size_t width = vcard_width();
    return read_pieces(text, report, std::max(VCARD_PIECE_MIN, text.size() / width + 1), width, nullptr,
                       nullptr, nullptr);
}

std::vector<StoreCard> vcard_read_taken(std::string_view text, Report& report, const VcardTake& take,
                                        bool* taken, size_t piece_bytes, const VcardPrepare* prepare) {
    // Smaller pieces, so that the first are handed on early; three in four
    // of the processors read, which leaves room for what take does.
    const size_t width = vcard_width();
    if (piece_bytes == 0) piece_bytes = std::max(VCARD_PIECE_MIN, text.size() / (4 * width) + 1);
    return read_pieces(text, report, piece_bytes, std::max(width, size_t(4)) * 3 / 4, &take, taken, prepare);
}
