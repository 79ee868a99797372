// A card from a CSV row (see csv_card.h). Values are UTF-8 until they are
// mended into a field's Shift-JIS; kept lines are vCard 4.0 in UTF-8.
#include "exchange/csv_card.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/card_record.h"
#include "exchange/mend.h"
#include "exchange/text_codec.h"

namespace {

std::string_view u8view(std::u8string_view text) { return {reinterpret_cast<const char*>(text.data()), text.size()}; }

// The words of the reports, as the vCard reader's.
constexpr std::string_view KEPT = "kept in the card store";
constexpr std::string_view WHOLE_KEPT = " (the whole value kept in the card store)";
constexpr std::string_view AS_IT_CAME_KEPT = " (the value as it came kept in the card store)";
constexpr std::string_view NUMBER_KEPT = " (the number as it came kept in the card store)";

// The texts one after the other.
std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}

// A vCard text value: backslash, comma, semicolon escaped, line ends as \n.
std::string escaped(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\\n";
            continue;
        }
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool contains(std::string_view words, std::u8string_view what) {
    return words.find(u8view(what)) != std::string_view::npos;
}

// The values of a cell that holds several of one kind (" ::: " between).
std::vector<std::string_view> items(std::string_view cell) {
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        const size_t end = cell.find(" ::: ", at);
        std::string_view item = cell.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (item.starts_with("* ")) item.remove_prefix(2);  // Google's mark of the primary one
        if (!item.empty()) out.push_back(item);
        if (end == std::string_view::npos) return out;
        at = end + 5;
    }
}

// The where of a type in words ("Work", "* Home", "自宅").
Where where_of(std::string_view type) {
    const std::string words = lower(type);
    if (words.empty()) return W_NONE;
    if (contains(words, u8"work") || contains(words, u8"business") || contains(words, u8"会社") ||
        contains(words, u8"勤務"))
        return W_WORK;
    if (contains(words, u8"home") || contains(words, u8"自宅")) return W_HOME;
    return W_OTHER;
}

PhoneKind phone_kind_of(std::string_view type) {
    const std::string words = lower(type);
    if (contains(words, u8"fax")) return contains(words, u8"home") ? PH_HOME_FAX : PH_FAX;
    if (contains(words, u8"mobile") || contains(words, u8"cell") || contains(words, u8"携帯")) return PH_CELL;
    if (contains(words, u8"pager")) return PH_PAGER;
    if (contains(words, u8"main")) return PH_MAIN;
    if (contains(words, u8"work") || contains(words, u8"business")) return PH_WORK;
    if (contains(words, u8"home")) return PH_HOME;
    if (contains(words, u8"car")) return PH_CAR;
    return PH_OTHER;
}

std::string_view tel_head(PhoneKind kind) {
    switch (kind) {
    case PH_WORK:
    case PH_MAIN: return "TEL;TYPE=work,voice";
    case PH_CELL: return "TEL;TYPE=cell";
    case PH_PAGER: return "TEL;TYPE=pager";
    case PH_FAX: return "TEL;TYPE=work,fax";
    case PH_HOME_FAX: return "TEL;TYPE=home,fax";
    case PH_HOME: return "TEL;TYPE=home,voice";
    case PH_CAR:
    case PH_OTHER:
    case PH_TYPED: break;
    }
    return "TEL;TYPE=voice";
}

int phone_field(PhoneKind kind) {
    switch (kind) {
    case PH_CELL:
    case PH_PAGER: return CF_TEL_PAGER;
    case PH_WORK:
    case PH_MAIN: return CF_TEL_MAIN;
    case PH_FAX:
    case PH_HOME_FAX: return CF_FAX;
    case PH_HOME: return CF_TEL_PERSONAL;
    case PH_CAR: return CF_TEL_CAR;
    case PH_OTHER:
    case PH_TYPED: break;
    }
    return CF_TEL_OTHER;
}

// The kind of number our own telephone fields stand for.
PhoneKind field_phone_kind(int f) {
    switch (f) {
    case CF_TEL_MAIN: return PH_WORK;
    case CF_TEL_PAGER: return PH_CELL;
    case CF_TEL_CAR: return PH_CAR;
    case CF_TEL_PERSONAL: return PH_HOME;
    case CF_FAX: return PH_FAX;
    default: return PH_OTHER;
    }
}

bool is_phone_field(int f) { return f >= CF_TEL_MAIN && f <= CF_FAX; }

std::string_view where_type(Where where) {
    switch (where) {
    case W_WORK: return ";TYPE=work";
    case W_HOME: return ";TYPE=home";
    default: return "";
    }
}

// The property that holds a field's value where no better one is named.
std::string field_property(int f) {
    switch (f) {
    case CF_COMPANY1: return "ORG";
    case CF_POSITION: return "TITLE";
    case CF_WORK: return "ROLE";
    case CF_NAME: return "FN";
    case CF_REMARKS: return "NOTE";
    default: break;
    }
    if (is_phone_field(f)) return std::string(tel_head(field_phone_kind(f)));
    std::string name = "X-ORNEKA-";
    for (const char* k = card_field_keys[f]; *k; ++k) name += char(*k - 'a' + 'A');
    return name;
}

// The digits of a date as YYYYMMDD, or --MMDD without a year; "" when the
// text is no date (y/m/d, m/d/y, 年月日, YYYYMMDD; a time after it ignored).
std::string date_digits(std::string_view text) {
    std::vector<std::string> runs;
    std::string run;
    for (size_t i = 0; i <= text.size() && runs.size() < 3; ++i) {
        const bool digit = i < text.size() && text[i] >= '0' && text[i] <= '9';
        if (digit) {
            run += text[i];
        } else if (!run.empty()) {
            runs.push_back(run);
            run.clear();
        }
    }
    std::string year, month, day;
    if (runs.size() == 1 && runs[0].size() == 8) {
        year = runs[0].substr(0, 4), month = runs[0].substr(4, 2), day = runs[0].substr(6, 2);
    } else if (runs.size() == 3 && runs[0].size() == 4) {
        year = runs[0], month = runs[1], day = runs[2];
    } else if (runs.size() == 3 && runs[2].size() == 4) {
        year = runs[2], month = runs[0], day = runs[1];
    } else if (runs.size() == 2 && text.starts_with("--")) {
        month = runs[0], day = runs[1];
    } else {
        return "";
    }
    if (month.size() > 2 || day.size() > 2) return "";
    const int m = std::stoi(month), d = std::stoi(day);
    if (m < 1 || m > 12 || d < 1 || d > 31 || (!year.empty() && std::stoi(year) == 0)) return "";
    auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return (year.empty() ? "--" : year) + two(m) + two(d);
}

struct Number {
    std::string value;
    PhoneKind kind;
    int group;
    std::string mended;  // in the entry form's form
    bool placed = false;
};

struct Typed {
    std::string value;
    Where where;
    int group;
};

struct Address {
    int key;  // the where, or 10 + a numbered group
    Where where;
    std::array<std::string, ADDRESS_PARTS> part;
    std::string formatted;
    bool empty() const {
        for (const std::string& p : part)
            if (!p.empty()) return false;
        return formatted.empty();
    }
};

struct RowCard {
    RowCard(Report& r, long at, StoreCard& o) : report(r), line(at), out(o) {}
    Report& report;
    long line;
    StoreCard& out;
    std::array<std::string, CARD_FIELDS> direct;  // our own columns and a dialect's plain fields
    std::string family, given, middle, prefix, suffix, display, family_reading, given_reading, reading;
    std::vector<Number> numbers;
    std::vector<Typed> emails, urls;
    // The type columns' words by group, of numbers, e-mail addresses, URLs and addresses.
    enum TypeOf : uint8_t { OF_PHONE, OF_EMAIL, OF_URL, OF_ADDRESS };
    std::array<std::vector<std::pair<int, std::string>>, 4> types;
    std::vector<Address> addresses;
    std::array<std::string, 3> birth;
    std::vector<std::pair<std::string, std::string>> props;  // head, escaped value

    std::array<std::string, CARD_FIELDS> sjis;                  // what goes in
    std::vector<std::pair<uint32_t, std::string>> originals;  // fields, lines
    std::vector<std::string> short_forms;                      // for 備考, UTF-8
    std::string note_line;                                     // the NOTE as it came

    void note(std::string_view label, const std::string& text) {
        report_note(report, line, std::string(label) + ": " + text);
    }
    void keep(std::string_view head, const std::string& value_escaped) {
        out.kept.push_back(std::string(head) + ":" + value_escaped);
    }
    // One original per set of fields: the first stands.
    void original(uint32_t fields, std::string lines) {
        for (const auto& o : originals)
            if (o.first == fields) return;
        originals.emplace_back(fields, std::move(lines));
    }

    std::string& type_of(TypeOf kind, int group) {
        for (auto& [g, words] : types[size_t(kind)])
            if (g == group) return words;
        return types[size_t(kind)].emplace_back(group, std::string()).second;
    }
    std::string type_words(TypeOf kind, int group) {
        for (const auto& [g, words] : types[size_t(kind)])
            if (g == group) return words;
        return "";
    }
    Address& address(int key, Where where) {
        for (Address& a : addresses)
            if (a.key == key) return a;
        Address& made = addresses.emplace_back();
        made.key = key;
        made.where = where;
        return made;
    }

    void take(const DialectColumn& c, int group, const std::string& value);
    void take_field(int f, const std::string& value);
    bool put_text(int f, std::string_view value);
    void put_checked(int f, const std::string& value);
    void put_name();
    void put_reading();
    void put_address();
    void put_postcode(const std::string& code, bool* mended);
    void put_numbers();
    void keep_rest();
    void put_direct();
    void put_short_forms();
    void finish();
};

void RowCard::take_field(int f, const std::string& value) {
    std::string& held = direct[size_t(f)];
    if (held.empty())
        held = value;
    else if (held != value)
        props.emplace_back(field_property(f), escaped(value));  // a second company, title ...
}

void RowCard::take(const DialectColumn& c, int group, const std::string& value) {
    auto add = [](std::string& to, const std::string& more) {
        if (!to.empty()) to += ' ';
        to += more;
    };
    switch (c.use) {
    case CU_IGNORE: break;
    case CU_FIELD: take_field(c.a, value); break;
    case CU_FAMILY: add(family, value); break;
    case CU_GIVEN: add(given, value); break;
    case CU_MIDDLE: add(middle, value); break;
    case CU_PREFIX: add(prefix, value); break;
    case CU_SUFFIX: add(suffix, value); break;
    case CU_DISPLAY: add(display, value); break;
    case CU_FAMILY_READING: add(family_reading, value); break;
    case CU_GIVEN_READING: add(given_reading, value); break;
    case CU_READING: add(reading, value); break;
    case CU_PHONE:
        for (std::string_view item : items(value)) numbers.push_back({std::string(item), PhoneKind(c.a), group, {}});
        break;
    case CU_EMAIL:
        for (std::string_view item : items(value)) emails.push_back({std::string(item), Where(c.a), group});
        break;
    case CU_URL:
        for (std::string_view item : items(value)) urls.push_back({std::string(item), Where(c.a), group});
        break;
    case CU_PHONE_TYPE: type_of(OF_PHONE, group) = value; break;
    case CU_EMAIL_TYPE: type_of(OF_EMAIL, group) = value; break;
    case CU_URL_TYPE: type_of(OF_URL, group) = value; break;
    case CU_ADDRESS_TYPE: type_of(OF_ADDRESS, group) = value; break;
    case CU_ADDRESS: {
        Address& a = c.a == W_TYPED ? address(10 + group, W_TYPED) : address(c.a, Where(c.a));
        add(c.b == AP_FORMATTED ? a.formatted : a.part[c.b], value);
        break;
    }
    case CU_EXCHANGE_DATE: take_field(CF_DATE, value); break;
    case CU_BIRTHDAY: {
        const std::string digits = date_digits(mend_compatible(value));
        props.emplace_back(digits.empty() ? "BDAY;VALUE=text" : "BDAY", digits.empty() ? escaped(value) : digits);
        break;
    }
    case CU_BIRTH_PART: birth[c.a] = value; break;
    case CU_PROPERTY: props.emplace_back(std::string(c.property), escaped(value)); break;
    case CU_LIST: {
        std::string list;
        for (std::string_view item : items(value)) {
            if (!list.empty()) list += ',';
            list += escaped(item);
        }
        if (!list.empty()) props.emplace_back(std::string(c.property), list);
        break;
    }
    }
}

// The value mended into field f; true when it was mended (reported).
bool RowCard::put_text(int f, std::string_view value) {
    MendedText m = mend_text(value, size_t(card_field_max(CardField(f))));
    sjis[size_t(f)] = std::move(m.sjis);
    if (m.done.empty()) return false;
    note(field_name_utf8(f), m.done + std::string(WHOLE_KEPT));
    return true;
}

// A value of our own columns into field f: a number, a postcode, a date or
// a time brought to the field's form, else kept in the store.
void RowCard::put_checked(int f, const std::string& value) {
    const std::string name = field_name_utf8(f);
    auto passes = [&](const std::string& text, std::string& converted) {
        converted.clear();
        return !text.empty() && text.size() <= size_t(card_field_max(CardField(f))) &&
            utf8_to_sjis(text, converted) && field_check_message(f, converted.c_str()) == nullptr;
    };
    std::string converted;
    if (passes(value, converted)) {
        sjis[size_t(f)] = converted;
        return;
    }
    std::string formed;
    if (is_phone_field(f)) formed = mend_phone(value);
    if (f == CF_DATE) formed = date_digits(mend_compatible(value));
    if (f == CF_TIME)
        for (char c : mend_compatible(value))
            if (c != ':' && c != ' ') formed += c;
    if (passes(formed, converted)) {
        sjis[size_t(f)] = converted;
        if (formed != value) {
            note(name, cat({"\"", value, "\" written as \"", formed, "\"",
                            is_phone_field(f) ? NUMBER_KEPT : AS_IT_CAME_KEPT}));
            original(store_field_bit(CardField(f)), field_property(f) + ":" + escaped(value));
        }
        return;
    }
    note(name, cat({"\"", value, "\" is no value the field takes: ", KEPT}));
    keep(field_property(f), escaped(value));
}

// 7 digits (with or without their hyphen) as the card's NNN-NN, the whole
// postcode kept; other forms as the field's check takes them.
void RowCard::put_postcode(const std::string& code, bool* mended) {
    std::string digits, formed;
    for (char c : mend_phone(code)) {
        if (c >= '0' && c <= '9') digits += c;
        if (c != ' ') formed += c;
    }
    if (formed.starts_with(u8view(u8"〒"))) formed.erase(0, u8view(u8"〒").size());
    const size_t room = size_t(card_field_max(CF_POSTCODE));
    if (code.size() <= room && check_postcode(code.c_str())) {
        sjis[CF_POSTCODE] = code;
        return;
    }
    if (digits.size() == 7 && (formed == digits || formed == digits.substr(0, 3) + "-" + digits.substr(3))) {
        sjis[CF_POSTCODE] = digits.substr(0, 3) + "-" + digits.substr(3, 2);
        note(field_name_utf8(CF_POSTCODE), cat({"\"", code, "\" written as \"", sjis[CF_POSTCODE], "\"", WHOLE_KEPT}));
        *mended = true;
        return;
    }
    if (!formed.empty() && formed.size() <= room && check_postcode(formed.c_str())) {
        sjis[CF_POSTCODE] = formed;
        if (formed != code) {
            note(field_name_utf8(CF_POSTCODE),
                 cat({"\"", code, "\" written as \"", formed, "\"", AS_IT_CAME_KEPT}));
            *mended = true;
        }
        return;
    }
    note(field_name_utf8(CF_POSTCODE), cat({"\"", code, "\" is no postcode the field takes: ", KEPT}));
    *mended = true;
}

std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator = " ") {
    std::string out;
    for (std::string_view part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// 氏名 family name first, as the vCard reader makes it of N; the formatted
// name when there are no parts. The parts are kept as they came.
void RowCard::put_name() {
    std::string name = joined({family, given});
    const bool parts = !name.empty() || !middle.empty() || !prefix.empty() || !suffix.empty();
    if (name.empty()) name = display;
    if (name.empty()) return;
    const bool mended = put_text(CF_NAME, name);
    if (!parts && !mended) return;
    std::string lines;
    if (!display.empty()) lines = "FN:" + escaped(display) + "\n";
    if (parts)
        lines += "N:" + escaped(family) + ";" + escaped(given) + ";" + escaped(middle) + ";" + escaped(prefix) +
            ";" + escaped(suffix);
    else
        lines = "FN:" + escaped(name);
    if (lines.back() == '\n') lines.pop_back();
    original(store_field_bit(CF_NAME), lines);
}

// ふりがな family reading first, as the vCard reader joins the phonetic names.
void RowCard::put_reading() {
    std::string kana = joined({family_reading, given_reading});
    if (kana.empty()) kana = reading;
    if (kana.empty() || !put_text(CF_KANA, kana)) return;
    std::string lines;
    if (!family_reading.empty()) lines += "X-PHONETIC-LAST-NAME:" + escaped(family_reading);
    if (!given_reading.empty()) lines += std::string(lines.empty() ? "" : "\n") + "X-PHONETIC-FIRST-NAME:" + escaped(given_reading);
    if (lines.empty()) lines = "X-ORNEKA-KANA:" + escaped(reading);
    original(store_field_bit(CF_KANA), lines);
}

// The ADR line of an address (a formatted one alone as its street).
std::string adr_line(const Address& a, Where where) {
    std::string line = "ADR" + std::string(where_type(where)) + ":";
    for (int k = 0; k < ADDRESS_PARTS; ++k) {
        if (k > 0) line += ';';
        const bool only_formatted = k == AP_STREET && a.part[AP_STREET].empty() && a.formatted.size() &&
            joined({a.part[AP_LOCALITY], a.part[AP_REGION]}).empty();
        line += escaped(only_formatted ? a.formatted : a.part[size_t(k)]);
    }
    return line;
}

// Where a formatted address is cut between 住所１ and 住所２: at its first
// line end, else at the last space within 住所１'s room, else at its room.
size_t address_cut(std::string_view sjis) {
    const size_t room = size_t(card_field_max(CF_ADDRESS1));
    if (sjis.size() <= room) return sjis.size();
    size_t cut = card_text_cut(sjis, room);
    for (size_t i = 0; i < cut; ++i) {
        if (sjis_lead(static_cast<unsigned char>(sjis[i]))) {
            if (sjis.substr(i, 2) == "\x81\x40" && i >= room / 2) cut = i;
            ++i;
        } else if (sjis[i] == ' ' && i >= room / 2) {
            cut = i;
        }
    }
    return cut;
}

// The address of work, else the first, in the postcode and address fields;
// its ADR kept as it came. The others are kept whole.
void RowCard::put_address() {
    std::vector<Address*> present;
    for (Address& a : addresses) {
        if (a.empty()) continue;
        if (a.where == W_TYPED) a.where = where_of(type_words(OF_ADDRESS, a.key - 10));
        present.push_back(&a);
    }
    if (present.empty()) return;
    // Our own address columns, when the file has them too, hold the fields.
    const bool taken = !sjis[CF_POSTCODE].empty() || !sjis[CF_ADDRESS1].empty() || !sjis[CF_ADDRESS2].empty();
    Address* chosen = taken ? nullptr : present.front();
    for (Address* a : present)
        if (!taken && a->where == W_WORK) {
            chosen = a;
            break;
        }
    for (Address* a : present)
        if (a != chosen) out.kept.push_back(adr_line(*a, a->where));
    if (chosen == nullptr) return;
    const Address& a = *chosen;
    std::string first = joined({a.part[AP_REGION], a.part[AP_LOCALITY], a.part[AP_STREET]});
    std::string second = joined({a.part[AP_EXT], a.part[AP_POBOX]});
    if (first.empty() && second.empty() && !a.formatted.empty()) {
        // One text for both lines: each line of it, else cut where 住所１ is full.
        MendedText whole = mend_text(a.formatted, a.formatted.size() * 2 + 2);
        const size_t cut = address_cut(whole.sjis);
        std::string_view rest = std::string_view(whole.sjis).substr(cut);
        while (rest.starts_with(" ")) rest.remove_prefix(1);
        if (rest.starts_with("\x81\x40")) rest.remove_prefix(2);
        first = to_utf8(whole.sjis.substr(0, cut));
        second = to_utf8(rest);
    }
    bool mended = false;
    if (!first.empty()) mended = put_text(CF_ADDRESS1, first) || mended;
    if (!second.empty()) mended = put_text(CF_ADDRESS2, second) || mended;
    if (!a.part[AP_CODE].empty()) put_postcode(a.part[AP_CODE], &mended);
    original(store_field_bit(CF_POSTCODE) | store_field_bit(CF_ADDRESS1) | store_field_bit(CF_ADDRESS2),
             adr_line(a, a.where));
}

// Each number in the field of its kind, then in 電話他１ and 電話他２; one
// that is no number for a field, or finds none free, is kept.
void RowCard::put_numbers() {
    auto fits = [](const std::string& number) {
        return !number.empty() && number.size() <= size_t(card_field_max(CF_TEL_MAIN)) &&
            check_phone(number.c_str());
    };
    auto place = [&](Number& n, int f) {
        if (!sjis[size_t(f)].empty()) return;
        sjis[size_t(f)] = n.mended;
        n.placed = true;
        if (n.mended == n.value) return;
        note(field_name_utf8(f),
             cat({"\"", n.value, "\" written as \"", n.mended, "\"", NUMBER_KEPT}));
        original(store_field_bit(CardField(f)), std::string(tel_head(n.kind)) + ":" + escaped(n.value));
    };
    for (Number& n : numbers) {
        if (n.kind == PH_TYPED) n.kind = phone_kind_of(type_words(OF_PHONE, n.group));
        n.mended = fits(n.value) ? n.value : mend_phone(n.value);
        if (fits(n.mended)) place(n, phone_field(n.kind));
    }
    for (Number& n : numbers)
        for (int f : {int(CF_TEL_OTHER), int(CF_TEL_PERSONAL)})
            if (!n.placed && fits(n.mended)) place(n, f);
    for (Number& n : numbers) {
        if (n.placed) continue;
        keep(tel_head(n.kind), escaped(n.value));
        short_forms.push_back("TEL " + n.value);
        // A number that finds no field free is kept like a mail address; one
        // the entry form would refuse is reported.
        if (!fits(n.mended)) note("TEL", cat({"\"", n.value, "\" is no number the entry form takes: ", KEPT}));
    }
}

// E-mail addresses, web pages, the birthday and the other properties kept.
void RowCard::keep_rest() {
    auto typed = [&](std::string_view name, TypeOf kind, const Typed& t) {
        const Where where = t.where == W_TYPED ? where_of(type_words(kind, t.group)) : t.where;
        keep(std::string(name) + std::string(where_type(where)), escaped(t.value));
        short_forms.push_back(std::string(name) + " " + t.value);
    };
    for (const Typed& t : emails) typed("EMAIL", OF_EMAIL, t);
    for (const Typed& t : urls) typed("URL", OF_URL, t);
    if (!birth[1].empty() && !birth[2].empty()) {
        std::string year = birth[0].empty() ? std::string("--") : birth[0];
        const std::string digits = date_digits(year + "-" + birth[1] + "-" + birth[2]);
        if (!digits.empty()) props.emplace_back("BDAY", digits);
    }
    for (const auto& [head, value] : props) keep(head, value);
}

// A dialect's plain fields and our own columns.
void RowCard::put_direct() {
    bool org_mended = false;
    for (int f : {int(CF_COMPANY1), int(CF_DEPARTMENT)})
        if (!direct[size_t(f)].empty()) org_mended = put_text(f, direct[size_t(f)]) || org_mended;
    if (org_mended)
        original(store_field_bit(CF_COMPANY1) | store_field_bit(CF_DEPARTMENT),
                 "ORG:" + escaped(direct[CF_COMPANY1]) + ";" + escaped(direct[CF_DEPARTMENT]));
    bool address_mended = false;
    for (int f = 0; f < CARD_FIELDS; ++f) {
        const std::string& value = direct[size_t(f)];
        if (value.empty() || f == CF_COMPANY1 || f == CF_DEPARTMENT) continue;
        if ((f == CF_NAME || f == CF_KANA) && !sjis[size_t(f)].empty()) {
            props.emplace_back(field_property(f), escaped(value));  // made of the parts too: those win
            continue;
        }
        if (f == CF_REMARKS) note_line = "NOTE:" + escaped(value);
        if (f == CF_POSTCODE) {
            put_postcode(value, &address_mended);
        } else if (is_phone_field(f) || f == CF_DATE || f == CF_TIME) {
            put_checked(f, value);
        } else if (put_text(f, value)) {  // mended: the value as it came kept
            if (f == CF_ADDRESS1 || f == CF_ADDRESS2)
                address_mended = true;
            else
                original(store_field_bit(CardField(f)),
                         f == CF_REMARKS ? note_line : field_property(f) + ":" + escaped(value));
        }
    }
    if (address_mended)
        original(store_field_bit(CF_POSTCODE) | store_field_bit(CF_ADDRESS1) | store_field_bit(CF_ADDRESS2),
                 "ADR;TYPE=work:;" + escaped(direct[CF_ADDRESS2]) + ";" + escaped(direct[CF_ADDRESS1]) + ";;;" +
                     escaped(direct[CF_POSTCODE]) + ";");
}

// Short forms of what was kept, in 備考 where there is room, so that the
// screens show them; 備考 then stands for the note as it came.
void RowCard::put_short_forms() {
    std::string& remarks = sjis[CF_REMARKS];
    bool added = false;
    for (const std::string& item : short_forms) {
        const MendedText text = mend_text(item, item.size() * 2);
        if (remarks.size() + (remarks.empty() ? 0 : 2) + text.sjis.size() > size_t(card_field_max(CF_REMARKS)))
            continue;
        if (!remarks.empty()) remarks += "; ";
        remarks += text.sjis;
        added = true;
    }
    if (added) original(store_field_bit(CF_REMARKS), note_line);
}

void RowCard::finish() {
    put_name();
    put_reading();
    put_direct();
    put_address();
    put_numbers();
    keep_rest();
    put_short_forms();
    record_clear(out.card);
    for (int f = 0; f < CARD_FIELDS; ++f)
        if (!sjis[size_t(f)].empty()) field_store_sjis(out.card, f, sjis[size_t(f)], report, line);
    for (auto& [fields, lines] : originals)
        out.originals.push_back({fields, store_fields_image(out.card, fields), std::move(lines)});
}

}  // namespace

void csv_card_build(const CsvHeader& header, std::span<const std::string> values, long line, Report& report,
                    StoreCard& out) {
    RowCard row(report, line, out);
    for (size_t k = 0; k < values.size() && k < header.columns.size(); ++k) {
        const std::string& value = values[k];
        if (value.empty() || (header.dialect && dialect_empty(*header.dialect, value))) continue;
        const CsvColumn& c = header.columns[k];
        if (c.use)
            row.take(*c.use, c.group, value);
        else if (c.field >= 0)
            row.take_field(c.field, value);
    }
    row.finish();
}
