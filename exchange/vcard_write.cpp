// vCard writing (see vcard.h): a card's 22 fields as vCard 3.0 properties,
// with what the card store keeps of it: its UID, the lines a field came in
// as (N and FN behind 氏名, a TEL with its types, an ADR) in place of what
// the fields would make while the fields hold what they held then, and the
// properties without a field. The store keeps vCard 4.0 lines; they are
// brought to 3.0 on the way out (PREF=1, VALUE=uri and data: URIs).
// Uses the card record, the store's records and the text conversions.
#include <algorithm>
#include <array>
#include <initializer_list>
#include <span>
#include <utility>

#include "cards/card_record.h"
#include "exchange/text_codec.h"
#include "exchange/vcard.h"

namespace {

constexpr size_t FOLD_OCTETS = 75;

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
        if (cut == 0) cut = width;  // not UTF-8: cut where the octets end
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

// A name in Latin letters is written given name first: its last word is
// the family name.
std::pair<std::string_view, std::string_view> family_and_given(std::string_view name) {
    bool latin = name.find(' ') != std::string_view::npos;
    for (char c : name) latin = latin && static_cast<unsigned char>(c) < 0x80;
    if (!latin) return split_at_space(name);
    const size_t last = name.find_last_of(' ');
    return {name.substr(last + 1), name.substr(0, name.find_last_not_of(' ', last) + 1)};
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
    return true;
}

bool istarts(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && iequals(text.substr(0, start.size()), start);
}

// One stored property line: "GROUP.NAME;PARAM...:VALUE", cut at the colon
// and the semicolons outside double quotes.
struct StoredLine {
    std::string_view name;  // with its group
    std::vector<std::string_view> params;
    std::string_view value;

    std::string_view bare() const { return name.substr(name.find_last_of('.') + 1); }
};

bool split_stored(std::string_view line, StoredLine& p) {
    p.params.clear();
    bool quoted = false, named = false;
    size_t from = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        const char c = i < line.size() ? line[i] : ':';
        if (c == '"') quoted = !quoted;
        if (quoted || (c != ';' && c != ':')) continue;
        const std::string_view piece = line.substr(from, i - from);
        if (!named)
            p.name = piece;
        else
            p.params.push_back(piece);
        named = true;
        from = i + 1;
        if (c == ':') {
            if (i == line.size()) return false;  // no colon at all
            p.value = line.substr(i + 1);
            return !p.name.empty();
        }
    }
    return false;
}

bool binary_property(std::string_view name) {
    for (std::string_view b : {"PHOTO", "LOGO", "SOUND", "KEY"})
        if (iequals(name, b)) return true;
    return false;
}

// The parameters of a stored line in 3.0: PREF=1 as TYPE=PREF (3.0 knows
// no ranks), VALUE=uri left for the value to decide. True when VALUE=uri
// was given.
bool params_30(const StoredLine& p, std::string& head) {
    bool uri = false;
    for (std::string_view param : p.params) {
        const size_t eq = param.find('=');
        const std::string_view key = param.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : param.substr(eq + 1);
        if (iequals(key, "VALUE") && iequals(value, "uri")) {
            uri = true;
            continue;
        }
        if (iequals(key, "PREF")) {
            if (value == "1") head += ";TYPE=PREF";
            continue;
        }
        head += ';';
        head += param;
    }
    return uri;
}

// The line (a stored vCard 4.0 line) as vCard 3.0 into out, folded; the
// card's own BEGIN, END, VERSION and UID are never taken from the store.
void put_stored_line(std::string_view line, std::string& out) {
    // Their room kept from line to line (an export's pieces run side by side).
    thread_local StoredLine p;
    thread_local std::string head;
    if (!split_stored(line, p)) return;
    const std::string_view name = p.bare();
    for (std::string_view own : {"BEGIN", "END", "VERSION", "UID"})
        if (iequals(name, own)) return;
    head.assign(p.name);
    const bool uri = params_30(p, head);
    std::string_view value = p.value;
    if (binary_property(name) && istarts(value, "data:")) {
        // data:MEDIATYPE;base64,DATA as 3.0's inline binary.
        const size_t comma = value.find(',');
        const std::string_view meta = value.substr(5, comma == std::string_view::npos ? 0 : comma - 5);
        if (comma != std::string_view::npos && meta.size() >= 7 && iequals(meta.substr(meta.size() - 7), ";base64")) {
            const std::string_view media = meta.substr(0, meta.size() - 7);
            const size_t slash = media.find('/');
            head += ";ENCODING=b";
            if (slash != std::string_view::npos && slash + 1 < media.size()) {
                head += ";TYPE=";
                for (char c : media.substr(slash + 1)) head += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
            }
            value = value.substr(comma + 1);
        } else {
            head += ";VALUE=uri";
        }
    } else if (binary_property(name) && head.find(";ENCODING=") == std::string::npos &&
               head.find(";encoding=") == std::string::npos) {
        head += ";VALUE=uri";  // 4.0 gives these as URIs; 3.0 takes them for inline data unless told
    } else if (uri && iequals(name, "TEL") && istarts(value, "tel:")) {
        value.remove_prefix(4);  // 3.0 numbers are text
    } else if (uri) {
        head += ";VALUE=uri";
    }
    head += ':';
    // A stored line has no line end; should one be there, it stays inside the value.
    for (char c : value) {
        if (c == '\n')
            head += "\\n";
        else if (c != '\r')
            head += c;
    }
    put_line(head, out);
}

// The TYPE and PREF parameters of the first line of `lines` whose name is
// `name`, as 3.0 parameters (";TYPE=cell"); empty when there is none.
std::string types_of(std::string_view lines, std::string_view name) {
    StoredLine p;
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        if (split_stored(lines.substr(0, end), p) && iequals(p.bare(), name)) {
            StoredLine types{p.name, {}, {}};
            for (std::string_view param : p.params)
                if (istarts(param, "TYPE=") || istarts(param, "PREF=")) types.params.push_back(param);
            std::string head;
            params_30(types, head);
            return head;
        }
        if (end == std::string_view::npos) break;
        lines.remove_prefix(end + 1);
    }
    return {};
}

// One line of an original that matches its fields: the fields it stands
// behind, its property's name (upper case, without its group), and
// whether it is written.
struct OriginalLine {
    uint32_t fields;
    std::string name;
    std::string_view line;
    bool written = false;
};

// The lines of the originals that match their fields.
std::vector<OriginalLine> original_lines(std::span<const StoreOriginal> originals, uint32_t fresh) {
    std::vector<OriginalLine> lines;
    StoredLine p;
    for (const StoreOriginal& o : originals) {
        if ((o.fields & ~fresh) != 0) continue;
        std::string_view rest = o.lines;
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (split_stored(line, p)) {
                std::string name(p.bare());
                for (char& c : name) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
                lines.push_back({o.fields, std::move(name), line});
            }
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return lines;
}

// The original lines that stand in for a group of fields (their places in
// VcardOut::lines); none when a field of the group changed since.
struct Standing {
    std::vector<size_t> lines;
};

// Content lines written straight into the output: a line is begun, its
// texts converted and escaped in place, and folded when it is ended.
struct VcardOut {
    const CardRecord& card;
    std::string& out;
    const VcardStored& stored;
    bool clean = true;
    size_t start = 0;
    std::string& scratch;  // room for a line being folded or escaped, kept from card to card
    uint32_t fresh = 0;  // fields behind an original that they still match
    std::vector<OriginalLine> lines;  // those originals' lines
    uint32_t stood = 0;  // fields whose original lines were written
    std::array<uint8_t, CARD_FIELDS> sizes{};  // each field's text length, found once

    void measure() {
        for (int f = 0; f < CARD_FIELDS; ++f) sizes[size_t(f)] = uint8_t(card_field_size(card, CardField(f)));
    }
    std::string_view sjis(int f) const { return {card_field(card, CardField(f)), sizes[size_t(f)]}; }
    bool has(int f) const { return !sjis(f).empty(); }
    void begin(std::string_view head, std::string_view more = {}, std::string_view last = {}) {
        start = out.size();
        out += head;
        out += more;
        out += last;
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
    void prop(std::string_view head, std::string_view sjis_text, std::string_view more = {}) {
        if (sjis_text.empty()) return;
        begin(head, more);
        out += ':';
        text(sjis_text);
        end();
    }

    // The original lines that stand in for the fields `group`: when every
    // field of it that holds text is behind an original it still matches,
    // those lines behind its fields.
    Standing originals(uint32_t group) const {
        Standing standing;
        if (lines.empty()) return standing;
        uint32_t filled = 0;
        for (int f = 0; f < CARD_FIELDS; ++f)
            if ((group & store_field_bit(CardField(f))) && has(f)) filled |= store_field_bit(CardField(f));
        if ((filled & ~fresh) != 0) return standing;
        for (size_t k = 0; k < lines.size(); ++k)
            if (lines[k].fields & group) standing.lines.push_back(k);
        return standing;
    }
    // Writes the lines of `standing` that are the property `name` in its
    // place; true when it has any (the group's own property is left out).
    bool put(const Standing& standing, std::string_view name) {
        bool any = false;
        for (size_t k : standing.lines) {
            OriginalLine& l = lines[k];
            if (l.name != name) continue;
            any = true;
            if (!l.written) put_stored_line(l.line, out);
            l.written = true;
            stood |= l.fields;
        }
        return any;
    }
    // The lines of `standing` not written yet.
    void finish(const Standing& standing) {
        for (size_t k : standing.lines) {
            if (lines[k].written) continue;
            put_stored_line(lines[k].line, out);
            lines[k].written = true;
            stood |= lines[k].fields;
        }
    }
    // Field f still holds what it was made of on the way in, and that was
    // no property of its own (the short forms of kept properties in 備考):
    // the kept properties give it back, so it is not written again.
    bool made_of_kept(int f) const {
        const uint32_t bit = store_field_bit(CardField(f));
        if (!(fresh & bit)) return false;
        for (const OriginalLine& l : lines)
            if (l.fields & bit) return false;
        return true;
    }
    // X-ORNEKA-NAME:TEXT of field f, which holds what a reading of other
    // properties cannot give back exactly; not needed when the field's
    // original lines went out, which give it as it came.
    void exact(std::string_view head, CardField f) {
        if (!(stood & store_field_bit(f))) prop(head, sjis(f));
    }
    // The types a field's property came in with, for a field changed since
    // (a home address stays a home address); else `fallback`.
    // The view holds until the next call on this thread.
    std::string_view types(uint32_t group, std::string_view name, std::string_view fallback) const {
        thread_local std::string found;
        for (const StoreOriginal& o : stored.originals) {
            if (!(o.fields & group)) continue;
            found = types_of(o.lines, name);
            if (!found.empty()) return found;
        }
        return fallback;
    }
};

constexpr uint32_t bits(std::initializer_list<CardField> fields) {
    uint32_t b = 0;
    for (CardField f : fields) b |= store_field_bit(f);
    return b;
}

void write_name(VcardOut& v) {
    const Standing standing = v.originals(bits({CF_NAME}));
    if (!v.put(standing, "FN")) {
        v.begin("FN:");
        v.field(CF_NAME);
        v.end();
    }
    if (!v.put(standing, "N")) {
        const auto [family, given] = family_and_given(v.sjis(CF_NAME));
        v.begin("N:");
        v.text(family);
        v.out += ';';
        v.text(given);
        v.out += ";;;";
        v.end();
    }
    v.finish(standing);
}

void write_kana(VcardOut& v) {
    const Standing standing = v.originals(bits({CF_KANA}));
    const auto [kana_family, kana_given] = split_at_space(v.sjis(CF_KANA));
    if (!v.put(standing, "X-PHONETIC-LAST-NAME")) v.prop("X-PHONETIC-LAST-NAME", kana_family);
    if (!v.put(standing, "X-PHONETIC-FIRST-NAME")) v.prop("X-PHONETIC-FIRST-NAME", kana_given);
    if (!v.put(standing, "SORT-STRING")) v.prop("SORT-STRING", v.sjis(CF_KANA));
    v.finish(standing);
}

void write_org(VcardOut& v) {
    const Standing standing = v.originals(bits({CF_COMPANY1, CF_COMPANY2, CF_DEPARTMENT}));
    if (!v.put(standing, "ORG") && (v.has(CF_COMPANY1) || v.has(CF_COMPANY2) || v.has(CF_DEPARTMENT))) {
        v.begin("ORG:");
        v.field(CF_COMPANY1);
        if (v.has(CF_COMPANY2)) {
            v.out += ' ';
            v.field(CF_COMPANY2);
        }
        v.out += ';';
        v.field(CF_DEPARTMENT);
        v.end();
    }
    v.finish(standing);
}

// A one-field property (TITLE, ROLE) as it came, or of its field.
void write_one(VcardOut& v, CardField f, std::string_view name) {
    const Standing standing = v.originals(store_field_bit(f));
    if (!v.put(standing, name)) v.prop(name, v.sjis(f));
    v.finish(standing);
}

void write_address(VcardOut& v) {
    constexpr uint32_t GROUP = bits({CF_POSTCODE, CF_ADDRESS1, CF_ADDRESS2});
    const Standing standing = v.originals(GROUP);
    const bool filled = v.has(CF_POSTCODE) || v.has(CF_ADDRESS1) || v.has(CF_ADDRESS2);
    const std::string_view types = v.types(GROUP, "ADR", ";TYPE=WORK");
    const bool came = v.put(standing, "ADR");
    if (!came && filled) {
        v.begin("ADR", types, ":;");
        v.field(CF_ADDRESS2);
        v.out += ';';
        v.field(CF_ADDRESS1);
        v.out += ";;;";
        v.field(CF_POSTCODE);
        v.out += ';';
        v.end();
    }
    // The label is the address as the card shows it: left out beside the
    // address's own line, which is what came in.
    if (!v.put(standing, "LABEL") && !came && filled) {
        v.begin("LABEL", types, ":");
        bool first = true;
        if (v.has(CF_POSTCODE)) {
            v.out += "\xE3\x80\x92";  // 〒
            v.field(CF_POSTCODE);
            first = false;
        }
        for (int f : {CF_ADDRESS1, CF_ADDRESS2}) {
            if (!v.has(f)) continue;
            if (!first) v.out += "\\n";
            v.field(f);
            first = false;
        }
        v.end();
    }
    v.finish(standing);
}

// A number field as a TEL with the types it came in with, or its own.
void write_tel(VcardOut& v, CardField f, std::string_view types) {
    const Standing standing = v.originals(store_field_bit(f));
    if (!v.put(standing, "TEL") && v.has(f)) v.prop("TEL", v.sjis(f), v.types(store_field_bit(f), "TEL", types));
    v.finish(standing);
}

void write_note(VcardOut& v) {
    constexpr int EXCHANGE[] = {CF_DATE, CF_TIME, CF_PLACE, CF_OCCASION};
    const Standing standing = v.originals(bits({CF_DATE, CF_TIME, CF_PLACE, CF_OCCASION, CF_REMARKS}));
    bool exchanged = false;
    for (int f : EXCHANGE) exchanged = exchanged || v.has(f);
    const bool remarks = v.has(CF_REMARKS) && !v.made_of_kept(CF_REMARKS);
    if (!v.put(standing, "NOTE") && (exchanged || remarks)) {
        v.begin("NOTE:");
        if (exchanged) v.out += "Exchanged:";
        for (int f : EXCHANGE) {
            if (!v.has(f)) continue;
            v.out += ' ';
            v.field(f);
        }
        if (exchanged && remarks) v.out += "\\n";
        if (remarks) v.field(CF_REMARKS);
        v.end();
    }
    v.finish(standing);
}

// The fields that match what they held when their original came in.
uint32_t fresh_fields(const CardRecord& card, std::span<const StoreOriginal> originals) {
    uint32_t fresh = 0;
    for (const StoreOriginal& o : originals)
        if (store_fields_image(card, o.fields) == o.stored) fresh |= o.fields;
    // A field behind two originals is fresh only when both still match.
    for (const StoreOriginal& o : originals)
        if (store_fields_image(card, o.fields) != o.stored) fresh &= ~o.fields;
    return fresh;
}

}  // namespace

bool vcard_write_card(const CardRecord& card, std::string& out, const VcardStored& stored) {
    thread_local std::string scratch;  // an export's pieces run side by side
    VcardOut v{card, out, stored, true, 0, scratch, 0, {}};
    v.measure();
    if (!stored.originals.empty()) {
        v.fresh = fresh_fields(card, stored.originals);
        v.lines = original_lines(stored.originals, v.fresh);
    }
    v.line("BEGIN:VCARD");
    v.line("VERSION:3.0");
    if (!stored.uid.empty()) {
        v.begin("UID:");
        for (char c : stored.uid)
            if (static_cast<unsigned char>(c) >= 0x20) out += c;
        v.end();
    }
    write_name(v);
    write_kana(v);
    write_org(v);
    v.finish(v.originals(bits({CF_SHORT_NAME})));  // no property of its own
    v.exact("X-ORNEKA-COMPANY2", CF_COMPANY2);
    v.exact("X-ORNEKA-SHORT", CF_SHORT_NAME);
    write_one(v, CF_POSITION, "TITLE");
    write_one(v, CF_WORK, "ROLE");
    write_address(v);
    write_tel(v, CF_TEL_MAIN, ";TYPE=WORK,VOICE");
    write_tel(v, CF_TEL_PAGER, ";TYPE=CELL");  // what the field holds today: a mobile number
    v.finish(v.originals(bits({CF_TEL_CAR})));  // an extension that came in as a TEL goes out as that TEL
    v.exact("X-ORNEKA-EXTENSION", CF_TEL_CAR);
    write_tel(v, CF_TEL_OTHER, ";TYPE=VOICE");
    write_tel(v, CF_TEL_PERSONAL, ";TYPE=HOME,VOICE");
    write_tel(v, CF_FAX, ";TYPE=WORK,FAX");
    write_note(v);
    v.exact("X-ORNEKA-DATE", CF_DATE);
    v.exact("X-ORNEKA-TIME", CF_TIME);
    v.exact("X-ORNEKA-PLACE", CF_PLACE);
    v.exact("X-ORNEKA-OCCASION", CF_OCCASION);
    // The remarks as they are, beside a note that holds more than they do
    // (none when the kept properties make them).
    const bool exchanged = v.has(CF_DATE) || v.has(CF_TIME) || v.has(CF_PLACE) || v.has(CF_OCCASION);
    const bool remarks = v.has(CF_REMARKS) && !v.made_of_kept(CF_REMARKS);
    if ((exchanged || remarks) && !(v.stood & store_field_bit(CF_REMARKS))) {
        v.begin("X-ORNEKA-REMARKS:");
        if (remarks) v.field(CF_REMARKS);
        v.end();
    }
    for (const std::string& line : stored.kept) put_stored_line(line, out);
    v.line("END:VCARD");
    return v.clean;
}
