// Field recognition on a card's lines (see fields.h). Uses the card record's
// field names only; plain text work on UTF-32 copies of the lines.
#include "scan/fields.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using Text = std::u32string;

// ---------------------------------------------------------------------------
// UTF-8 and character classes

Text decode(std::string_view s) {
    // A byte that cannot start a sequence, or a sequence cut off by the end of the text, becomes
    // U+FFFD and only one byte is passed, so reading picks up again at the next byte. For E3 81
    // 82, n is 3, the lead keeps 3, and the two steps give 3 * 64 + 1 = 193 and 193 * 64 + 2 =
    // 12354, which is U+3042 あ.
    Text out;
    for (size_t i = 0; i < s.size();) {
        const auto b = uint8_t(s[i]);
        const int n = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : b >> 3 == 30 ? 4 : 0;
        if (n == 0 || i + size_t(n) > s.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        char32_t c = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) c = c << 6 | (uint8_t(s[i + size_t(k)]) & 0x3F);
        out += c;
        i += size_t(n);
    }
    return out;
}

std::string encode(const Text& t) {
    std::string out;
    for (char32_t c : t) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The repeat mark 々 lies outside both ideograph ranges and is added by hand, so that 佐々木 counts as
// Japanese throughout.
bool is_kanji(char32_t c) { return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || c == U'々'; }
bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }
// The first range takes in the long vowel mark ー, so a reading such as サトー passes as katakana; the
// second is the half-width forms.
bool is_katakana(char32_t c) { return (c >= 0x30A1 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F); }
bool is_cjk(char32_t c) { return is_kanji(c) || is_hiragana(c) || is_katakana(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool has(const Text& t, std::u32string_view what) { return t.find(what) != Text::npos; }
bool has_cjk(const Text& t) { return std::any_of(t.begin(), t.end(), is_cjk); }
bool ends_with(const Text& t, std::u32string_view what) {
    return t.size() >= what.size() && t.compare(t.size() - what.size(), what.size(), what) == 0;
}
bool starts_with(const Text& t, std::u32string_view what) {
    return t.size() >= what.size() && t.compare(0, what.size(), what) == 0;
}
Text lowered(Text t) {
    for (char32_t& c : t) c = lower(c);
    return t;
}
Text without_spaces(const Text& t) {
    Text out;
    for (char32_t c : t)
        if (c != ' ') out += c;
    return out;
}
std::vector<Text> words(const Text& t) {
    std::vector<Text> out;
    Text word;
    for (char32_t c : t) {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) out.push_back(word);
    return out;
}
// Takes the parts from the first index up to but not including the second. An empty range gives an
// empty text, which take_department_title relies on for a line of one word.
Text joined(const std::vector<Text>& parts, size_t from, size_t to) {
    Text out;
    for (size_t k = from; k < to; ++k) {
        if (!out.empty()) out += ' ';
        out += parts[k];
    }
    return out;
}

// Without the spaces between two Japanese characters.
Text cjk_joined(const Text& t) {
    Text out;
    // Neighbours are looked up in the input, one character to each side, which is enough because
    // normalised leaves no double spaces. "株式 会社" loses its space; "ABC 会社" keeps it, since C is
    // not Japanese.
    for (size_t k = 0; k < t.size(); ++k)
        if (!(t[k] == ' ' && k > 0 && k + 1 < t.size() && is_cjk(t[k - 1]) && is_cjk(t[k + 1]))) out += t[k];
    return out;
}

// The form every comparison in this file expects: full-width ASCII folded to plain ASCII, any
// blank turned into a single space, none at either end. "（株）" becomes "(株)" and so meets the table
// of company forms, and "０３－１２３４" becomes "03-1234".
Text normalised(std::string_view text) {
    Text out;
    for (char32_t c : decode(text)) {
        if (c >= 0xFF01 && c <= 0xFF5E) c -= 0xFEE0;
        if (c == 0x3000 || c == '\t' || c == '\n' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// ---------------------------------------------------------------------------
// Tables

constexpr std::u32string_view COMPANY_FORMS_JA[] = {
    U"株式会社", U"有限会社", U"合同会社", U"合資会社", U"合名会社", U"(株)", U"(有)", U"㈱", U"㈲",
    U"一般社団法人", U"一般財団法人", U"公益社団法人", U"公益財団法人", U"社会福祉法人", U"医療法人",
    U"特定非営利活動法人", U"NPO法人", U"学校法人",
};
constexpr std::u32string_view COMPANY_FORMS_EN[] = {
    U"co., ltd", U"co.,ltd", U"co. ltd", U"ltd.", U"ltd", U"inc.", U"inc", U"corporation", U"corp.",
    U"llc", U"k.k.", U"limited", U"company",
};
// Titles, longest first where one ends another.
constexpr std::u32string_view TITLES[] = {
    U"代表取締役社長", U"代表取締役会長", U"代表取締役", U"取締役社長", U"専務取締役", U"常務取締役",
    U"取締役", U"執行役員", U"副社長", U"社長", U"会長", U"専務", U"常務", U"監査役", U"顧問", U"相談役",
    U"事業部長", U"本部長", U"部長代理", U"副部長", U"部長", U"次長", U"課長代理", U"課長補佐", U"課長",
    U"係長", U"主任", U"主査", U"主幹", U"室長", U"所長", U"支店長", U"店長", U"工場長", U"センター長",
    U"グループ長", U"リーダー", U"マネージャー", U"マネジャー", U"チーフ", U"参事", U"技師", U"研究員",
    U"担当", U"代表",
};
// Endings of a department's name.
constexpr std::u32string_view DEPARTMENTS[] = {
    U"事業部", U"本部", U"部", U"課", U"室", U"係", U"支店", U"営業所", U"事業所", U"センター",
    U"グループ", U"チーム", U"工場", U"研究所", U"局", U"班",
};
constexpr std::u32string_view PREFECTURES[] = {
    U"北海道", U"青森県", U"岩手県", U"宮城県", U"秋田県", U"山形県", U"福島県", U"茨城県", U"栃木県",
    U"群馬県", U"埼玉県", U"千葉県", U"東京都", U"神奈川県", U"新潟県", U"富山県", U"石川県", U"福井県",
    U"山梨県", U"長野県", U"岐阜県", U"静岡県", U"愛知県", U"三重県", U"滋賀県", U"京都府", U"大阪府",
    U"兵庫県", U"奈良県", U"和歌山県", U"鳥取県", U"島根県", U"岡山県", U"広島県", U"山口県", U"徳島県",
    U"香川県", U"愛媛県", U"高知県", U"福岡県", U"佐賀県", U"長崎県", U"熊本県", U"大分県", U"宮崎県",
    U"鹿児島県", U"沖縄県",
};

// In rising weight where a label holds two words.
enum Kind { KIND_TEL, KIND_DIRECT, KIND_FAX, KIND_MOBILE, KIND_NONE };
// The order of the table does not settle which label counts. When several words are found,
// label_kind takes the one whose kind stands latest in the enum, so a new kind has to be placed
// there with care.
struct Label {
    std::u32string_view word;  // lower case
    Kind kind;
};
// Looked for in the text before a number; the last one found wins.
constexpr Label LABELS[] = {
    {U"tel", KIND_TEL},         {U"phone", KIND_TEL},     {U"電話", KIND_TEL},      {U"代表", KIND_TEL},
    {U"fax", KIND_FAX},         {U"ファクス", KIND_FAX},  {U"ファックス", KIND_FAX}, {U"facsimile", KIND_FAX},
    {U"携帯", KIND_MOBILE},     {U"mobile", KIND_MOBILE}, {U"cell", KIND_MOBILE},   {U"直通", KIND_DIRECT},
    {U"direct", KIND_DIRECT},   {U"dial in", KIND_DIRECT},
};

// The prefecture the text starts with, or its length 0.
size_t prefecture_at_start(const Text& t) {
    // The length serves callers as a yes or no: they compare it with zero. A city from the second
    // list counts as well, so an address without its prefecture is still recognised.
    for (std::u32string_view p : PREFECTURES)
        if (starts_with(t, p)) return p.size();
    // The metropolis's wards and the designated cities are often printed
    // without their prefecture.
    for (std::u32string_view city : {U"札幌市", U"仙台市", U"横浜市", U"川崎市", U"名古屋市", U"京都市",
                                     U"大阪市", U"神戸市", U"広島市", U"福岡市", U"北九州市"})
        if (starts_with(t, city)) return city.size();
    return 0;
}

bool is_company(const Text& t) {
    const Text joined_up = without_spaces(t);  // a column read as 株式 会社
    for (std::u32string_view form : COMPANY_FORMS_JA)
        if (has(joined_up, form)) return true;
    // An English form must end the line or be followed by a space, because short ones turn up
    // inside other words: "Lincoln" holds "inc" but is not taken for a company.
    const Text low = lowered(t);
    for (std::u32string_view form : COMPANY_FORMS_EN)
        if (ends_with(low, form) || has(low, Text(form) + U" ")) return true;
    return false;
}

// The longest title the word ends with (empty when none).
std::u32string_view title_ending(const Text& word) {
    // Every title is tried and the longest kept, so the result does not hang on the order of the
    // table: 代表取締役社長 also ends with 社長 and 取締役社長, and the full title wins.
    std::u32string_view best;
    for (std::u32string_view title : TITLES)
        if (title.size() > best.size() && ends_with(word, title)) best = title;
    return best;
}
bool department_ending(const Text& word) {
    // Something must stand before the ending: 営業部 is a department, 部 by itself is not.
    return std::any_of(std::begin(DEPARTMENTS), std::end(DEPARTMENTS),
                       [&](std::u32string_view d) { return ends_with(word, d) && word.size() > d.size(); });
}

// ---------------------------------------------------------------------------
// Numbers

// What a recogniser puts for a digit in a number, and for a hyphen.
std::optional<char32_t> as_digit(char32_t c) {
    // This maps single characters without looking at what surrounds them. number_spans checks the
    // neighbours first, so that words are not swallowed as digits; grouped takes every character
    // that maps.
    if (is_digit(c)) return c;
    switch (c) {
    case 'O': case 'o': case 'D': case 'Q': return U'0';
    case 'l': case 'I': case 'i': case '|': case '!': case ']': return U'1';
    case 'S': case 's': return U'5';
    case 'B': return U'8';
    case 'Z': case 'z': return U'2';
    case 'g': case 'q': return U'9';
    default: return std::nullopt;
    }
}
// Besides real punctuation this holds what a hyphen may be read as, even the kanji 一 and a corner
// bracket. It lets number_spans run on through a number; grouped needs no such list, since there
// anything but a digit closes a group.
bool is_separator(char32_t c) {
    return c == '-' || c == '.' || c == ' ' || c == '(' || c == ')' || c == ',' || c == '_' || c == '~' ||
        c == U'・' || c == U'ー' || c == U'一' || c == U'—' || c == U'–' || c == U'‐' || c == U'−' ||
        c == U'－' || c == U'ｰ' || c == U'―' || c == U'「' || c == U'」';
}

struct Grouped {
    std::string digits;
    // The lengths add up to digits.size(). Code that removes a digit has to shorten a group with
    // it, as scan_phone_fix does.
    std::vector<size_t> groups;  // lengths
};

// "O3-5367-l299" gives the digits 0353671299 and the groups 2, 4, 4. Several separators in a row
// make no empty group, because a group is closed only when its run is above zero.
Grouped grouped(std::string_view read) {
    Grouped g;
    size_t run = 0;
    for (char32_t c : normalised(read)) {
        if (const auto d = as_digit(c)) {
            g.digits += char(*d);
            ++run;
        } else if (run > 0) {
            g.groups.push_back(run);
            run = 0;
        }
    }
    if (run > 0) g.groups.push_back(run);
    return g;
}

// Looks at the first three characters only, so it works on bare digits and on a number already
// hyphenated: "090-1234-5678" passes, and "03-1234-5678" fails on its hyphen in third place.
bool mobile_prefix(std::string_view d) {
    return d.size() >= 3 && d[0] == '0' && (d[1] == '7' || d[1] == '8' || d[1] == '9' || d[1] == '5' ||
                                             d[1] == '2' || d[1] == '6') && d[2] == '0';
}

// The number in its groups when it fits the plan; empty when not.
// 11 digits: mobile, IP and the like (0X0-XXXX-XXXX) and 0800 free dial;
// 10 digits: a fixed line (area code with the leading 0, 2 to 5 digits,
// and the local exchange make 6 digits, the subscriber 4) or 0120.
std::string fit(const std::string& d, const std::vector<size_t>& groups, bool* regrouped) {
    auto join = [&](std::initializer_list<size_t> lengths) {
        std::string out;
        size_t at = 0;
        for (size_t n : lengths) {
            if (!out.empty()) out += '-';
            out += d.substr(at, n);
            at += n;
        }
        return out;
    };
    // Compares the groups as they were read with a layout, which tells a number that was merely
    // joined up from one whose hyphens stood elsewhere.
    auto same = [&](std::initializer_list<size_t> lengths) {
        return groups.size() == lengths.size() && std::equal(groups.begin(), groups.end(), lengths.begin());
    };
    *regrouped = false;
    if (d.size() < 10 || d[0] != '0') return {};
    if (d.size() == 11) {
        if (d.compare(0, 4, "0800") == 0) {
            // A number read as one unbroken run has no grouping to contradict, so it is not marked
            // as regrouped. "090-123-45678" is: its groups 3, 3, 5 differ from 3, 4, 4, and it
            // comes back as 090-1234-5678.
            if (!same({4, 3, 4})) *regrouped = groups.size() > 1;
            return join({4, 3, 4});
        }
        if (!mobile_prefix(d)) return {};
        if (!same({3, 4, 4})) *regrouped = groups.size() > 1;
        return join({3, 4, 4});
    }
    if (d.size() == 10 && d.compare(0, 4, "0120") == 0) {
        // Both printed layouts of an 0120 number are kept as read; with other groups it falls back
        // to 4, 3, 3.
        if (same({4, 3, 3}) || same({4, 2, 4})) return join({4, groups[1], groups[2]});
        *regrouped = groups.size() > 1;
        return join({4, 3, 3});
    }
    // 0X0 is no area code: such numbers (mobile, IP) have 11 digits.
    if (d.size() != 10 || d[1] == '0' || d[2] == '0') return {};
    // Tokyo (03) and Osaka (06) have the two-digit area codes; 04 has a few.
    const bool two = d[1] == '3' || d[1] == '6';
    // The printed area code is trusted when its length suits the second digit: two digits for 03
    // and 06, either way for 04, more than two for the rest. 045-123-4567 stays as it is;
    // 035-367-1299 does not pass, because an 03 number cannot have a three-digit area code, and
    // becomes 03-5367-1299.
    if (groups.size() == 3 && groups[2] == 4 && groups[0] + groups[1] == 6 && groups[0] >= 2 && groups[0] <= 5) {
        if ((groups[0] == 2) == two || (groups[0] == 2 && d[1] == '4')) return join({groups[0], groups[1], 4});
    }
    *regrouped = groups.size() > 1 || !two;
    // For numbers outside 03 and 06 the split 3, 3, 4 is a guess, so they are marked as regrouped
    // even when read as one run: 0451234567 gives 045-123-4567 and counts as mended, while
    // 0312345678 gives 03-1234-5678 and does not.
    return two ? join({2, 4, 4}) : join({3, 3, 4});
}

// ---------------------------------------------------------------------------
// Romaji

struct Kana {
    std::u32string_view romaji, kana;
};
// Longest spellings first within each start.
constexpr Kana ROMAJI[] = {
    {U"kya", U"きゃ"}, {U"kyu", U"きゅ"}, {U"kyo", U"きょ"}, {U"sha", U"しゃ"}, {U"shu", U"しゅ"},
    {U"sho", U"しょ"}, {U"shi", U"し"},   {U"cha", U"ちゃ"}, {U"chu", U"ちゅ"}, {U"cho", U"ちょ"},
    {U"chi", U"ち"},   {U"tsu", U"つ"},   {U"nya", U"にゃ"}, {U"nyu", U"にゅ"}, {U"nyo", U"にょ"},
    {U"hya", U"ひゃ"}, {U"hyu", U"ひゅ"}, {U"hyo", U"ひょ"}, {U"mya", U"みゃ"}, {U"myu", U"みゅ"},
    {U"myo", U"みょ"}, {U"rya", U"りゃ"}, {U"ryu", U"りゅ"}, {U"ryo", U"りょ"}, {U"gya", U"ぎゃ"},
    {U"gyu", U"ぎゅ"}, {U"gyo", U"ぎょ"}, {U"bya", U"びゃ"}, {U"byu", U"びゅ"}, {U"byo", U"びょ"},
    {U"pya", U"ぴゃ"}, {U"pyu", U"ぴゅ"}, {U"pyo", U"ぴょ"}, {U"ja", U"じゃ"},  {U"ju", U"じゅ"},
    {U"jo", U"じょ"},  {U"ji", U"じ"},    {U"fu", U"ふ"},    {U"ka", U"か"},    {U"ki", U"き"},
    {U"ku", U"く"},    {U"ke", U"け"},    {U"ko", U"こ"},    {U"sa", U"さ"},    {U"su", U"す"},
    {U"se", U"せ"},    {U"so", U"そ"},    {U"ta", U"た"},    {U"te", U"て"},    {U"to", U"と"},
    {U"na", U"な"},    {U"ni", U"に"},    {U"nu", U"ぬ"},    {U"ne", U"ね"},    {U"no", U"の"},
    {U"ha", U"は"},    {U"hi", U"ひ"},    {U"he", U"へ"},    {U"ho", U"ほ"},    {U"ma", U"ま"},
    {U"mi", U"み"},    {U"mu", U"む"},    {U"me", U"め"},    {U"mo", U"も"},    {U"ya", U"や"},
    {U"yu", U"ゆ"},    {U"yo", U"よ"},    {U"ra", U"ら"},    {U"ri", U"り"},    {U"ru", U"る"},
    {U"re", U"れ"},    {U"ro", U"ろ"},    {U"wa", U"わ"},    {U"wo", U"を"},    {U"ga", U"が"},
    {U"gi", U"ぎ"},    {U"gu", U"ぐ"},    {U"ge", U"げ"},    {U"go", U"ご"},    {U"za", U"ざ"},
    {U"zu", U"ず"},    {U"ze", U"ぜ"},    {U"zo", U"ぞ"},    {U"da", U"だ"},    {U"de", U"で"},
    {U"do", U"ど"},    {U"ba", U"ば"},    {U"bi", U"び"},    {U"bu", U"ぶ"},    {U"be", U"べ"},
    {U"bo", U"ぼ"},    {U"pa", U"ぱ"},    {U"pi", U"ぴ"},    {U"pu", U"ぷ"},    {U"pe", U"ぺ"},
    {U"po", U"ぽ"},    {U"a", U"あ"},     {U"i", U"い"},     {U"u", U"う"},     {U"e", U"え"},
    {U"o", U"お"},
};

// The hiragana of one romaji word in lower case; empty when it is not romaji.
Text romaji_word(const Text& w) {
    // Works from left to right, one syllable a step, and fails as a whole when one place fits
    // nothing. That failure is what lets romaji_line tell a Japanese name from English words.
    Text out;
    for (size_t i = 0; i < w.size();) {
        const char32_t c = w[i];
        // A doubled consonant is a small tsu; n before a consonant or at the end is ん.
        if (i + 1 < w.size() && c == w[i + 1] && c != 'n' && std::u32string_view(U"aiueo").find(c) == Text::npos) {
            // Moves on by one letter only, so the second of the pair begins the next syllable:
            // "hattori" gives は, っ, と, り.
            out += U'っ';
            ++i;
            continue;
        }
        if (c == 'n' && (i + 1 == w.size() || std::u32string_view(U"aiueoy").find(w[i + 1]) == Text::npos)) {
            out += U'ん';
            // An apostrophe that parts n from a vowel is passed over together with the n:
            // "shin'ichi" gives しんいち, where without the mark the letters "ni" would be read as に.
            // A double n gives ん and then the next syllable, so "anna" is あんな.
            i += i + 1 < w.size() && w[i + 1] == '\'' ? 2 : 1;
            continue;
        }
        bool found = false;
        for (const Kana& k : ROMAJI) {
            if (w.compare(i, k.romaji.size(), k.romaji) == 0) {
                out += k.kana;
                i += k.romaji.size();
                found = true;
                break;
            }
        }
        // An empty result means that the word is not romaji: "smith" stops at once, since no
        // syllable starts with "sm".
        if (!found) return {};
    }
    return out;
}

// Two or three words are asked for, a family and a given name with room for one more. "Taro
// Yamada" passes; "Sales Office" fails because no syllable starts with l.
bool romaji_line(const Text& t) {
    const std::vector<Text> parts = words(t);
    if (parts.size() < 2 || parts.size() > 3) return false;
    for (const Text& p : parts)
        if (!std::all_of(p.begin(), p.end(), is_alpha) || romaji_word(lowered(p)).empty()) return false;
    return true;
}

// One kana alone is too little for a reading, and any character that is neither kana nor space
// rules the line out. read() uses the same test to keep such lines from being taken for the name
// or the company.
bool kana_line(const Text& t) {
    size_t kana = 0;
    for (char32_t c : t) {
        if (is_hiragana(c) || is_katakana(c))
            ++kana;
        else if (c != ' ')
            return false;
    }
    return kana >= 2;
}

// Common family names with their readings, for a family name misread.
struct FamilyName {
    std::u32string_view kanji, kana;
};
// Serves three steps: spaced_name puts back a lost space, mended_family_name replaces a misread
// character, and restore_long_vowels completes a reading. Readings must be in hiragana. Some are
// shared, as by 斎藤 and 斉藤, and loose makes 大野 and 小野 alike too, so a reading by itself may not
// single out a name.
constexpr FamilyName FAMILY_NAMES[] = {
    {U"佐藤", U"さとう"}, {U"鈴木", U"すずき"}, {U"高橋", U"たかはし"}, {U"田中", U"たなか"}, {U"伊藤", U"いとう"},
    {U"渡辺", U"わたなべ"}, {U"山本", U"やまもと"}, {U"中村", U"なかむら"}, {U"小林", U"こばやし"},
    {U"加藤", U"かとう"}, {U"吉田", U"よしだ"}, {U"山田", U"やまだ"}, {U"佐々木", U"ささき"}, {U"山口", U"やまぐち"},
    {U"松本", U"まつもと"}, {U"井上", U"いのうえ"}, {U"木村", U"きむら"}, {U"斎藤", U"さいとう"}, {U"清水", U"しみず"},
    {U"山崎", U"やまざき"}, {U"池田", U"いけだ"}, {U"橋本", U"はしもと"}, {U"阿部", U"あべ"}, {U"石川", U"いしかわ"},
    {U"山下", U"やました"}, {U"中島", U"なかじま"}, {U"石井", U"いしい"}, {U"小川", U"おがわ"}, {U"前田", U"まえだ"},
    {U"岡田", U"おかだ"}, {U"長谷川", U"はせがわ"}, {U"藤田", U"ふじた"}, {U"後藤", U"ごとう"}, {U"近藤", U"こんどう"},
    {U"村上", U"むらかみ"}, {U"遠藤", U"えんどう"}, {U"青木", U"あおき"}, {U"坂本", U"さかもと"}, {U"斉藤", U"さいとう"},
    {U"福田", U"ふくだ"}, {U"太田", U"おおた"}, {U"西村", U"にしむら"}, {U"藤井", U"ふじい"}, {U"金子", U"かねこ"},
    {U"岡本", U"おかもと"}, {U"藤原", U"ふじわら"}, {U"中野", U"なかの"}, {U"三浦", U"みうら"}, {U"原田", U"はらだ"},
    {U"中川", U"なかがわ"}, {U"松田", U"まつだ"}, {U"竹内", U"たけうち"}, {U"小野", U"おの"}, {U"田村", U"たむら"},
    {U"中山", U"なかやま"}, {U"和田", U"わだ"}, {U"石田", U"いしだ"}, {U"森田", U"もりた"}, {U"上田", U"うえだ"},
    {U"内田", U"うちだ"}, {U"柴田", U"しばた"}, {U"酒井", U"さかい"}, {U"工藤", U"くどう"}, {U"横山", U"よこやま"},
    {U"宮崎", U"みやざき"}, {U"宮本", U"みやもと"}, {U"高木", U"たかぎ"}, {U"安藤", U"あんどう"}, {U"島田", U"しまだ"},
    {U"谷口", U"たにぐち"}, {U"大野", U"おおの"}, {U"高田", U"たかだ"}, {U"丸山", U"まるやま"}, {U"今井", U"いまい"},
    {U"河野", U"こうの"}, {U"藤本", U"ふじもと"}, {U"村田", U"むらた"}, {U"武田", U"たけだ"}, {U"上野", U"うえの"},
    {U"杉山", U"すぎやま"}, {U"増田", U"ますだ"}, {U"小山", U"こやま"}, {U"大塚", U"おおつか"}, {U"平野", U"ひらの"},
    {U"菅原", U"すがわら"}, {U"久保", U"くぼ"}, {U"松井", U"まつい"}, {U"千葉", U"ちば"}, {U"岩崎", U"いわさき"},
    {U"桜井", U"さくらい"}, {U"木下", U"きのした"}, {U"野口", U"のぐち"}, {U"松尾", U"まつお"}, {U"野村", U"のむら"},
    {U"新井", U"あらい"}, {U"渡部", U"わたなべ"},
};

// Counts over the shorter of the two texts, so the callers compare the lengths first; otherwise a
// name that merely starts with another would show no difference.
size_t differing(const Text& a, std::u32string_view b) {
    size_t n = 0;
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) n += a[k] != b[k];
    return n;
}

// The two kana blocks lie 0x60 apart in the same order: サ U+30B5 becomes さ U+3055. The long vowel
// mark is outside the range and stays.
Text katakana_as_hiragana(Text t) {
    for (char32_t& c : t)
        if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    return t;
}

// A reading without its long vowels (romaji does not write them): the う
// or お after a kana of the o or u row.
Text loose(const Text& kana) {
    // The check is made against the last kana kept. さとう becomes さと, which is what "Sato" gives,
    // and おおの becomes おの. Both sides of a comparison must go through this function.
    constexpr std::u32string_view O_U = U"おこそとのほもよろごぞどぼぽょうくすつぬふむゆるぐずづぶぷゅ";
    Text out;
    for (char32_t c : kana) {
        if ((c == U'う' || c == U'お') && !out.empty() && O_U.find(out.back()) != Text::npos) continue;
        out += c;
    }
    return out;
}

// ---------------------------------------------------------------------------
// The card

struct Line {
    Text text;
    // Points into the span given to scan_fields, so a Line must not outlive that call.
    const ScanLine* from;
    // Equals the position in Reader::lines plus one. take_name goes back from number to element
    // this way, so the lines must not be sorted or removed.
    int number;  // 1-based
    // Set when a step has claimed the line. Later steps pass over claimed lines, and what is still
    // unclaimed at the end is reported in out.unused.
    bool used = false;
};

// Gathers the fields of one card. The steps claim lines and fill fields as they go, so their order
// in read() decides who gets a line that could be several things: firm patterns first, guesses
// from what is left.
struct Reader {
    ScanFields out;
    std::vector<Line> lines;

    // The first value stays: a filled field or an empty text changes nothing, so callers can offer
    // a value without looking, and the earlier call has precedence. The penalty lowers the
    // confidence of the line, but not below 0.
    void set(int f, const Text& text, const Line& line, int penalty = 0, std::string how = {}) {
        ScanValue& v = out.field[size_t(f)];
        if (!v.text.empty() || text.empty()) return;
        // Only the name and the department keep a space between Japanese words.
        const Text kept = f == CF_NAME || f == CF_KANA || f == CF_DEPARTMENT ? text : cjk_joined(text);
        v = {encode(kept), std::max(0, line.from->confidence - penalty), line.number, std::move(how)};
    }

    // What recognisers make of a domain's end: "cojp", "co.」p", "c0.jp".
    static void mend_domain(Text& t, std::string* how) {
        for (char32_t& c : t) {
            if (c == U'」' || c == U'丁') c = 'j', *how = "mended: the domain";
            if (c == U'。' || c == U'・' || c == ',') c = '.';
        }
        // co.jd, co.jjp, coo.jp: the end of a Japanese domain with a mark too
        // many or misread.
        for (std::u32string_view second : {U"co", U"ne", U"or", U"ac", U"go"}) {
            const size_t at = t.rfind(Text(second) + U".");
            const size_t from = at == Text::npos ? t.rfind(Text(second) + U"o.") : at;
            // The label must follow a dot, or the letters would be matched inside a name:
            // "taco.jp" holds "co." but is left alone.
            if (from == Text::npos || from == 0 || t[from - 1] != '.') continue;
            const size_t end = t.find('/', from) == Text::npos ? t.size() : t.find('/', from);
            const Text tail = t.substr(from, end - from), right = Text(second) + U".jp";
            // At most one mark too many is accepted. For "example.co.jd" the tail is "co.jd", five
            // characters like "co.jp"; it has a j and otherwise nothing but dots and the marks
            // allowed, so it is replaced. "co.uk" has no j and stays.
            if (tail == right || tail.size() > right.size() + 1) continue;
            const bool jp_like = tail.find('j') != Text::npos &&
                std::all_of(tail.begin() + long(second.size()), tail.end(),
                            [](char32_t c) { return c == '.' || c == 'j' || c == 'p' || c == 'd' || c == 'o'; });
            if (!jp_like) continue;
            t.replace(from, end - from, right);
            *how = "mended: the end of the domain";
        }
        for (std::u32string_view end : {U"cojp", U"nejp", U"orjp", U"acjp", U"gojp"}) {
            if (!ends_with(t, end) && !has(t, Text(end) + U"/")) continue;
            const size_t at = t.rfind(end);
            if (at > 0 && t[at - 1] != '.') t.insert(at, 1, U'.');
            // The ending is searched again because the insertion before it may have moved it by
            // one. "examplecojp" first becomes "example.cojp" and then "example.co.jp".
            t.insert(t.rfind(end) + 2, 1, U'.');
            *how = "mended: the dots of the domain";
        }
        // Digits inside the letters of a domain are letters misread.
        const size_t start = t.find('@') != Text::npos ? t.find('@') + 1 : 0;
        // Letters put in here count as neighbours for the next character, so a run of misread
        // digits is mended from its left end: "x000y" becomes "xoooy".
        for (size_t k = start; k < t.size(); ++k) {
            const bool letters = (k > 0 && is_alpha(t[k - 1])) || (k + 1 < t.size() && is_alpha(t[k + 1]));
            if (letters && (t[k] == '0' || t[k] == '1')) {
                t[k] = t[k] == '0' ? U'o' : U'l';
                *how = "mended: a digit in the domain";
            }
        }
    }

    // Starts at the @ and widens to both sides as far as the characters suit an address, so a
    // label before it or a remark after it stays out. The line must hold an @, which read() has
    // checked. The local part keeps its case; the domain is put in lower case.
    void take_email(Line& line) {
        Text t = line.text;
        for (char32_t& c : t)
            if (c == U'・' || c == ',') c = '.';
        // A space the recogniser put after a dot of the address.
        for (size_t k = t.find(U". "); k != Text::npos; k = t.find(U". ", k)) t.erase(k + 1, 1);
        const size_t at = t.find('@');
        size_t from = at, to = at + 1;
        auto part = [](char32_t c) { return is_alpha(c) || is_digit(c) || c == '.' || c == '-' || c == '_' || c == '+'; };
        while (from > 0 && part(t[from - 1])) --from;
        // A space the recogniser put inside the domain is skipped.
        while (to < t.size() && (part(t[to]) || (t[to] == ' ' && to + 1 < t.size() && part(t[to + 1])))) ++to;
        Text local = t.substr(from, at - from), domain = lowered(without_spaces(t.substr(at + 1, to - at - 1)));
        std::string how;
        mend_domain(domain, &how);
        while (!domain.empty() && domain.back() == '.') domain.pop_back();
        // Returning before the line is claimed leaves it to the later steps, and at the end to the
        // unused lines.
        if (local.empty() || domain.find('.') == Text::npos) return;
        // A mended domain costs 15 points of the line's confidence.
        out.emails.push_back({encode(local + U"@" + domain), line.from->confidence - (how.empty() ? 0 : 15),
                              line.number, how});
        line.used = true;
    }

    void take_url(Line& line) {
        Text t = lowered(without_spaces(line.text));
        for (char32_t& c : t)
            if (c == U'・' || c == ',') c = '.';
        std::string how;
        // The scheme as misread ("httos://", "nttps:/"): https when it has an s.
        const size_t mark = t.find(U":/");
        if (mark != Text::npos && mark >= 3 && mark <= 6 && !starts_with(t.substr(mark - 4), U"http")) {
            const bool secure = t[mark - 1] == 's';
            t.replace(0, mark, secure ? U"https" : U"http");
            how = "mended: the scheme";
        }
        const size_t slashes = t.find(U":/");
        if (slashes != Text::npos && t.compare(slashes, 3, U"://") != 0) t.replace(slashes, 2, U"://");
        const size_t at = t.find(U"http") != Text::npos ? t.find(U"http") : t.find(U"www.");
        if (at == Text::npos) return;
        Text url = t.substr(at);
        // Without a scheme the host starts at 0.
        const size_t host = url.find(U"//") == Text::npos ? 0 : url.find(U"//") + 2;
        // A scheme without its slashes leaves no place where the host could start, so the line is
        // given up unclaimed.
        if (starts_with(url, U"http") && host == 0) return;
        // "wmw", "wwwr", "mw": the first label of a web address is www.
        const size_t dot = url.find('.', host);
        if (dot != Text::npos && dot > host && dot - host <= 5 && url.compare(host, dot - host, U"www") != 0 &&
            std::all_of(url.begin() + long(host), url.begin() + long(dot), [](char32_t c) { return std::u32string_view(U"wvmnr").find(c) != Text::npos; })) {
            url.replace(host, dot - host, U"www");
            how = "mended: www";
        }
        mend_domain(url, &how);
        out.urls.push_back({encode(url), line.from->confidence - (how.empty() ? 0 : 15), line.number, how});
        line.used = true;
    }

    // The postcode at the start ("〒123-4567", or what a recogniser makes of
    // the mark); the rest of the line is returned.
    std::optional<Text> take_postcode(Line& line) {
        Text t = line.text;
        // Stays 0 when no mark was found, which is how the stricter tests for an unmarked code
        // recognise their case.
        size_t at = 0;
        for (std::u32string_view mark : {U"〒", U"干", U"于", U"テ", U"T", U"〶"})
            if (starts_with(t, mark)) at = mark.size();
        while (at < t.size() && t[at] == ' ') ++at;
        size_t end = at;
        std::string digits;
        // Number of digits met before the last hyphen; "123-4567" leaves 3 here.
        size_t dash = 0;
        while (end < t.size() && (as_digit(t[end]) || t[end] == '-' || t[end] == U'ー' || t[end] == U'−')) {
            if (const auto d = as_digit(t[end]))
                digits += char(*d);
            else
                dash = digits.size();
            ++end;
        }
        // Seven digits are needed in any case. Without the mark the hyphen must also come after
        // the third digit, as seven digits by themselves could be anything.
        if (digits.size() != 7 || (at == 0 && dash != 3) || (end < t.size() && as_digit(t[end]))) return std::nullopt;
        const bool marked = at > 0;
        // An unmarked code must stand alone or be followed by an address: "123-4567 東京都港区" is
        // accepted, "123-4567 内線" is not. Nothing has been stored up to this point, so the line
        // can still be tried as something else.
        if (!marked && end < t.size() && prefecture_at_start(normalised(encode(t.substr(end)))) == 0) return std::nullopt;
        const Text code = decode(digits.substr(0, 3) + "-" + digits.substr(3));
        set(CF_POSTCODE, code, line, marked ? 0 : 10, marked ? "" : "guessed: a postcode without its mark");
        Text rest = t.substr(end);
        while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        // An empty rest is still a success and differs from nullopt: the postcode stood alone, and
        // read() looks for the address on another line.
        return rest;
    }

    void take_address(const Text& text, Line& line) {
        // A card's address line is often longer than one field: the rest
        // goes on to the second.
        const std::string utf8 = encode(text);
        Text first = text, second;
        // A line too long for the first field is split at its last space, provided that the part
        // before it fits. If there is no such space, the whole text goes to the first field
        // undivided.
        if (address_bytes(first) > size_t(card_field_max(CF_ADDRESS1))) {
            const size_t space = first.rfind(' ');
            if (space != Text::npos && address_bytes(first.substr(0, space)) <= size_t(card_field_max(CF_ADDRESS1))) {
                second = first.substr(space + 1);
                first.resize(space);
            }
        }
        set(CF_ADDRESS1, first, line);
        // When the split filled the second field, the loop below stops at the first line it
        // considers and claims no building.
        if (!second.empty()) set(CF_ADDRESS2, second, line);
        line.used = true;
        // The next line down, when it is no other thing, is the building.
        for (Line& next : lines) {
            if (next.used || next.number <= line.number || next.from->vertical) continue;
            const int size = scan_line_size(*line.from);
            // The gap allowed is two line sizes below the bottom edge of the address. Claimed,
            // earlier and vertical lines are skipped, but the first real candidate ends the search
            // whether it is taken or not, so a building is not picked from further down the card.
            if (next.from->y > line.from->y + line.from->h + size * 2) break;
            if (!out.field[CF_ADDRESS2].text.empty() || has(next.text, U"@") || number_spans(next.text).size() > 0 ||
                is_company(next.text) || romaji_line(next.text))
                break;
            set(CF_ADDRESS2, next.text, next);
            next.used = true;
            break;
        }
    }

    // Shift-JIS bytes of a text: two for every character past ASCII.
    static size_t address_bytes(const Text& t) {
        size_t n = 0;
        for (char32_t c : t) n += c < 0x80 ? 1 : 2;
        return n;
    }

    // Positions in the normalised text, the end not included.
    struct Span {
        size_t from, to;
    };
    // The runs of a line that read as numbers (at least 8 digits).
    static std::vector<Span> number_spans(const Text& t) {
        std::vector<Span> spans;
        for (size_t i = 0; i < t.size();) {
            const bool start = is_digit(t[i]) || ((t[i] == '(' || as_digit(t[i])) && i + 1 < t.size() && is_digit(t[i + 1]));
            // A letter that could be a digit does not start a number when it ends a word. In
            // "Tel03-1234-5678" the l stands before a digit and would read as 1, but the e before
            // it rules it out, and the number starts at the 0.
            if (!start || (i > 0 && is_alpha(t[i - 1]) && !is_digit(t[i]) && t[i] != '(')) {
                ++i;
                continue;
            }
            size_t j = i, digits = 0;
            while (j < t.size() && (as_digit(t[j]) || is_separator(t[j]))) {
                // A letter stands for a digit only beside one (O3-5367-l299);
                // else it begins a word: a label (Direct, Mobile).
                if (!is_digit(t[j]) && as_digit(t[j]) && !(j + 1 < t.size() && is_digit(t[j + 1])) &&
                    !(j > i && is_digit(t[j - 1])))
                    break;
                if (as_digit(t[j])) ++digits;
                ++j;
            }
            while (j > i && !as_digit(t[j - 1])) --j;
            // With eight digits as the least, house numbers and a seven-digit postcode are not
            // taken for telephone numbers.
            if (digits >= 8)
                spans.push_back({i, j});
            // A run that was too short is passed over whole, so that its tail is not tried again
            // as a new number.
            i = std::max(j, i + 1);
        }
        return spans;
    }

    static Kind label_kind(const Text& before) {
        // The most telling word of the label wins: 携帯電話 is a mobile.
        const Text low = lowered(before);
        // KIND_NONE is the highest value of the enum and would beat every label in the comparison
        // below, so it is tested by itself.
        Kind kind = KIND_NONE;
        for (const Label& l : LABELS)
            if (low.find(l.word) != Text::npos && (kind == KIND_NONE || l.kind > kind)) kind = l.kind;
        if (kind == KIND_NONE) {
            // A single letter as the label: T 03-..., F 03-..., M 090-...
            const Text w = without_spaces(low);
            // Takes the last character, or the one before it when a colon or point closes the
            // label, so "F" and "F:" both give f. An empty text gives 0, which matches none of the
            // letters.
            const char32_t last = w.empty() ? 0 : w.back() == ':' || w.back() == '.' ? w.size() > 1 ? w[w.size() - 2] : 0 : w.back();
            if (last == 't') kind = KIND_TEL;
            if (last == 'f') kind = KIND_FAX;
            if (last == 'm') kind = KIND_MOBILE;
        }
        return kind;
    }

    // The number of the first reading weighed against the second reading's
    // (its last digits as many as the first's, in the first's groups).
    static ScanPhone weighed(const Text& read, const Text& second, std::string* note) {
        ScanPhone first = scan_phone_fix(encode(read));
        if (second.empty()) return first;
        const Grouped g = grouped(encode(read)), h = grouped(encode(second));
        // A shorter second reading cannot be lined up with the first from the right, so it is left
        // out of account.
        if (h.digits.size() < g.digits.size()) return first;
        std::string other;
        // Digits are dropped from the front, where a label misread as a digit would stand: with 11
        // digits against 10, this is 1.
        size_t at = h.digits.size() - g.digits.size();
        for (size_t n : g.groups) {
            if (!other.empty()) other += '-';
            other += h.digits.substr(at, n);
            at += n;
        }
        ScanPhone again = scan_phone_fix(other);
        if (again.number == first.number) return first;
        // The second reading wins when it differs and fits the plan without any mending, even if
        // the first fitted too. With 03-5361-1299 read first and 0353671299 second, the second is
        // cut into the first's groups and 03-5367-1299 is returned.
        if (!again.number.empty() && !again.mended) {
            *note = "mended: the digits of a second reading (the first read \"" + encode(read) + "\")";
            return again;
        }
        // Neither reading is clearly better, so the first is kept and the note lowers its
        // confidence in take_numbers.
        if (!first.number.empty()) *note = "unsure: a second reading gives \"" + other + "\"";
        return first;
    }

    void take_numbers(Line& line, const std::vector<Span>& spans) {
        // Start of the text searched for the next label. It moves to the end of each number, so
        // that in "TEL 03-1234-5678 FAX 03-1234-5679" the second number sees FAX and not TEL.
        size_t label_from = 0;
        const Text second_text = normalised(line.from->digits);
        const std::vector<Span> seconds = number_spans(second_text);
        for (size_t k = 0; k < spans.size(); ++k) {
            const Span& s = spans[k];
            const Text read = line.text.substr(s.from, s.to - s.from);
            const Kind kind = label_kind(line.text.substr(label_from, s.from - label_from));
            label_from = s.to;
            std::string note;
            // The two readings are paired by position, which makes sense only if both show the
            // same count of numbers. Otherwise the second is left empty and weighed returns the
            // first.
            const Text second = seconds.size() == spans.size() ? second_text.substr(seconds[k].from, seconds[k].to - seconds[k].from) : Text();
            const ScanPhone phone = weighed(read, second, &note);
            if (phone.number.empty()) {
                // A run that fits no number of the plan is reported with its reason and fills no
                // field.
                out.refused.push_back({encode(read), line.from->confidence, line.number, phone.why});
                continue;
            }
            const bool mobile = mobile_prefix(phone.number);
            // Fields in order of preference; the first one still empty takes the number. Two fixed
            // numbers without labels therefore go to CF_TEL_MAIN and CF_TEL_OTHER.
            std::vector<int> targets;
            switch (kind) {
            case KIND_TEL: targets = {CF_TEL_MAIN, CF_TEL_OTHER, CF_TEL_PERSONAL}; break;
            case KIND_FAX: targets = {CF_FAX, CF_TEL_OTHER, CF_TEL_PERSONAL}; break;
            case KIND_MOBILE: targets = {CF_TEL_PAGER, CF_TEL_OTHER, CF_TEL_PERSONAL}; break;
            case KIND_DIRECT: targets = {CF_TEL_OTHER, CF_TEL_PERSONAL}; break;
            case KIND_NONE:
                targets = mobile ? std::vector<int>{CF_TEL_PAGER, CF_TEL_OTHER, CF_TEL_PERSONAL}
                                 : std::vector<int>{CF_TEL_MAIN, CF_TEL_OTHER, CF_TEL_PERSONAL};
            }
            std::string how = phone.mended ? "mended: " + phone.why : "";
            if (!note.empty()) how += std::string(how.empty() ? "" : "; ") + note;
            if (kind == KIND_NONE) how += std::string(how.empty() ? "" : "; ") + "guessed: a number without its label";
            // The deductions add up: a mended number without a label loses 15 + 10 = 25 points,
            // and a doubt from the second reading takes 20 more.
            const int penalty = (phone.mended ? 15 : 0) + (note.empty() ? 0 : 20) + (kind == KIND_NONE ? 10 : 0);
            // A number read twice (the same line in two readings) is one.
            if (std::any_of(out.field.begin(), out.field.end(), [&](const ScanValue& v) { return v.text == phone.number; }))
                continue;
            for (int f : targets) {
                if (!out.field[size_t(f)].text.empty()) continue;
                set(f, decode(phone.number), line, penalty, how);
                break;
            }
        }
        line.used = true;
    }

    // Splits each line into department and title, joins the departments in card order and keeps
    // the first title met. The department takes its confidence from the first line and the title
    // from the last. A title that take_name has already stored stays, since set does not
    // overwrite.
    void take_department_title(const std::vector<Line*>& found) {
        Text department, title;
        for (Line* line : found) {
            std::vector<Text> parts = words(line->text);
            if (parts.empty()) continue;
            Text last = parts.back(), rest = joined(parts, 0, parts.size() - 1);
            const std::u32string_view ending = title_ending(last);
            Text this_title;
            if (!ending.empty() && (last.size() == ending.size() || department_ending(last.substr(0, last.size() - ending.size())) ||
                                    ending.size() >= 2)) {
                this_title = Text(ending);
                // For 営業部長 the title is 部長 and this is 営業, which ends like no department. The loop
                // below finds that 部長 starts with 部 and adds it, giving 営業部. In 総務部部長 the part
                // before already ends with 部 and is left as it is.
                Text before = last.substr(0, last.size() - ending.size());
                // 営業部長: the department's name takes the 部 of its head's title.
                if (!before.empty() && !department_ending(before))
                    for (std::u32string_view d : DEPARTMENTS)
                        if (starts_with(this_title, d) && this_title.size() > d.size()) {
                            before += d;
                            break;
                        }
                if (!before.empty()) rest = rest.empty() ? before : rest + U" " + before;
            } else {
                // Without a title at its end the whole line counts as department.
                rest = line->text;
            }
            if (!rest.empty()) department = department.empty() ? rest : department + U" " + rest;
            if (!this_title.empty() && title.empty()) title = this_title;
            if (!rest.empty()) set(CF_DEPARTMENT, U"", *line);
        }
        if (!found.empty()) {
            set(CF_DEPARTMENT, department, *found.front());
            set(CF_POSITION, title, *found.back());
        }
    }

    // A line that ends with a title, or is all department or title words,
    // is not a name (阿部 太郎 is).
    static bool not_a_name(const Text& t) {
        const std::vector<Text> parts = words(t);
        if (parts.empty() || !title_ending(parts.back()).empty()) return true;
        // All the words must look like a department or a title here, so one such word within a
        // name does not rule the line out. department_or_title is satisfied with a single one.
        return std::all_of(parts.begin(), parts.end(),
                           [](const Text& w) { return !title_ending(w).empty() || department_ending(w); });
    }

    bool department_or_title(const Text& t) const {
        for (const Text& w : words(t))
            if (!title_ending(w).empty() || department_ending(w)) return true;
        return false;
    }

    void take_name(Line& name) {
        Text text = name.text;
        // A title printed before the name on its line.
        std::vector<Text> parts = words(text);
        // The first word must be a title from end to end, and another word must follow it, so a
        // name that merely ends like a title is not cut.
        if (parts.size() > 1 && title_ending(parts.front()).size() == parts.front().size()) {
            set(CF_POSITION, parts.front(), name);
            text = joined(parts, 1, parts.size());
        }
        name.used = true;
        // The reading: a kana line, or romaji, next to the name.
        const int size = scan_line_size(*name.from);
        const Line* best = nullptr;
        int best_distance = 0;
        for (const Line& other : lines) {
            if (other.used || !(kana_line(other.text) || romaji_line(other.text))) continue;
            const ScanLine& a = *name.from;
            const ScanLine& b = *other.from;
            // The gap between the two boxes, negative where they overlap: along x for a vertical
            // name, along y otherwise. With a name at y 100 of height 40 and a reading at y 150 of
            // height 20, it is the larger of 150 - 140 and 100 - 170, so 10, well within the limit
            // of twice the name's size.
            const int distance = a.vertical ? std::max(b.x - (a.x + a.w), a.x - (b.x + b.w))
                                            : std::max(b.y - (a.y + a.h), a.y - (b.y + b.h));
            if (distance > size * 2) continue;
            if (best == nullptr || distance < best_distance) best = &other, best_distance = distance;
        }
        if (best != nullptr) {
            // The search holds the line as const; its number leads back to the element that can be
            // marked.
            Line& reading = lines[size_t(best->number - 1)];
            reading.used = true;
            if (kana_line(reading.text)) {
                set(CF_KANA, reading.text, reading);
            } else {
                set(CF_KANA, decode(scan_romaji_reading(encode(reading.text))), reading, 25,
                    "guessed: from the romaji (long vowels are not written)");
            }
        }
        std::string how;
        // The space has to come first, because mended_family_name leaves a name of one word alone.
        // The reading must already be stored at this point, since the mending consults CF_KANA.
        text = spaced_name(text);
        text = mended_family_name(text, decode(out.field[CF_KANA].text), name.from->confidence, &how);
        set(CF_NAME, text, name, how.empty() ? 0 : 15, how);
        if (best != nullptr && !kana_line(best->text)) restore_long_vowels(text);
    }

    // A reading from romaji lacks its long vowels: a common family name's
    // reading, where it is the same but for them, gives them back (Sato is
    // さとう when the name is 佐藤).
    void restore_long_vowels(const Text& name) {
        ScanValue& kana = out.field[CF_KANA];
        std::vector<Text> read = words(decode(kana.text));
        const std::vector<Text> parts = words(name);
        if (read.size() < 2 || parts.size() < 2) return;
        for (const FamilyName& f : FAMILY_NAMES) {
            // "Taro Sato" was read as さと たろ. For 佐藤 the table has さとう, which loose reduces to さと
            // as well, so the first word becomes さとう. The given name stays as it was.
            if (parts.front() != f.kanji || loose(Text(f.kana)) != loose(read.front()) || read.front() == f.kana) continue;
            read.front() = f.kana;
            // Written straight to the field, since set would refuse one that is already filled.
            kana.text = encode(joined(read, 0, read.size()));
            kana.how += "; the family name's long vowels from its kanji";
            return;
        }
    }

    // A name read without its space (a column's gap is easily lost) gets it
    // after a common family name it starts with.
    static Text spaced_name(const Text& name) {
        // A name that has a space is taken as divided already. Otherwise 佐藤太郎 becomes 佐藤 太郎, and a
        // name that is nothing but the family name is returned unchanged.
        if (name.find(' ') != Text::npos) return name;
        for (const FamilyName& f : FAMILY_NAMES)
            if (name.size() > f.kanji.size() && starts_with(name, f.kanji))
                return Text(f.kanji) + U" " + name.substr(f.kanji.size());
        return name;
    }

    // The family name, when the recogniser misread one character of a
    // common one (伊膝 for 伊藤): mended when its reading says so, or, without
    // one, when a single common name is that close and the line is unsure.
    static Text mended_family_name(const Text& name, const Text& reading, int confidence, std::string* how) {
        std::vector<Text> parts = words(name);
        if (parts.size() < 2) return name;
        const Text& family = parts.front();
        const std::vector<Text> read = words(reading);
        // Left empty unless the reading has two words, since a single word does not show where the
        // family name ends.
        const Text family_reading = read.size() >= 2 ? loose(katakana_as_hiragana(read.front())) : Text();
        const FamilyName* by_reading = nullptr;
        const FamilyName* close = nullptr;
        int close_count = 0;
        for (const FamilyName& f : FAMILY_NAMES) {
            // A family name found in the table as it stands is taken as read correctly, whatever
            // its reading says.
            if (family == f.kanji) return name;
            if (!family_reading.empty() && loose(Text(f.kana)) == family_reading && family.size() == f.kanji.size())
                by_reading = by_reading ? nullptr : &f;
            if (family.size() == f.kanji.size() && differing(family, f.kanji) == 1) close = &f, ++close_count;
        }
        // The reading alone is not enough: the kanji must also be exactly one character off, or a
        // rarer name that sounds the same would be replaced. 伊膝 read いとう matches 伊藤 on both
        // counts.
        if (by_reading && differing(family, by_reading->kanji) == 1) {
            *how = "mended: the family name by its reading";
            parts.front() = by_reading->kanji;
        } else if (family_reading.empty() && close_count == 1 && confidence < 85) {
            *how = "mended: a common family name";
            // Reached without a usable reading, and then only for a line below 85 in confidence
            // with a single candidate.
            parts.front() = close->kanji;
        } else {
            return name;
        }
        return joined(parts, 0, parts.size());
    }

    // Runs the steps in order of certainty. Mail, web, postcode, address and numbers go by their
    // form; then come the company, the name with its reading, the department and title, and last a
    // guessed company. The name is chosen by size among the lines left, so whatever could be
    // mistaken for it must be claimed before.
    void read() {
        // Mail, web, postcode and address, numbers: each line is one of them, or left.
        for (Line& line : lines) {
            if (has(line.text, U"@")) {
                take_email(line);
            } else if (!has_cjk(line.text) && (has(lowered(line.text), U"www.") || has(lowered(line.text), U"http") ||
                                               has(line.text, U":/"))) {
                take_url(line);
            } else if (std::optional<Text> rest = take_postcode(line)) {
                line.used = true;
                if (prefecture_at_start(*rest) > 0) take_address(*rest, line);
            } else if (prefecture_at_start(line.text) > 0 && out.field[CF_ADDRESS1].text.empty()) {
                // Comes before the numbers, so that the digits of an address are not searched for
                // a telephone number.
                take_address(line.text, line);
            } else if (const std::vector<Span> spans = number_spans(line.text); !spans.empty()) {
                take_numbers(line, spans);
            }
        }
        // A postcode on a line of its own: the address is the next line.
        if (out.field[CF_ADDRESS1].text.empty())
            for (Line& line : lines)
                if (!line.used && prefecture_at_start(line.text) > 0) take_address(line.text, line);
        for (Line& line : lines) {
            if (line.used || !is_company(line.text)) continue;
            line.used = true;
            // A company line in Latin letters is claimed here but not stored, so a Japanese name
            // further down the card still gets the field; the loop below falls back to the Latin
            // one.
            if (has_cjk(line.text)) set(CF_COMPANY1, line.text, line);
        }
        for (Line& line : lines)  // an English company name only, without a Japanese one
            if (line.used && is_company(line.text) && out.field[CF_COMPANY1].text.empty() && !has_cjk(line.text) &&
                !has(line.text, U"@"))
                set(CF_COMPANY1, line.text, line, 10, "guessed: the company's English name");
        // The name: the largest line left with a Japanese character, not a department or title.
        Line* name = nullptr;
        for (Line& line : lines) {
            if (line.used || !has_cjk(line.text) || kana_line(line.text) ||
                std::any_of(line.text.begin(), line.text.end(), is_digit))
                continue;
            if (not_a_name(line.text) || std::count_if(line.text.begin(), line.text.end(), is_cjk) < 2) continue;
            // The strict comparison lets the earlier of two lines of equal size win.
            if (name == nullptr || scan_line_size(*line.from) > scan_line_size(*name->from)) name = &line;
        }
        if (name) take_name(*name);
        std::vector<Line*> found;
        for (Line& line : lines)
            if (!line.used && department_or_title(line.text)) {
                // Holds pointers into lines, which is sound because nothing adds or removes lines
                // during read().
                found.push_back(&line);
                line.used = true;
            }
        take_department_title(found);
        // No company by its form: the line just above (or, on a vertical
        // card, right of) the department, or the top line, is guessed.
        if (out.field[CF_COMPANY1].text.empty())
            for (Line& line : lines)
                if (!line.used && has_cjk(line.text) && !kana_line(line.text)) {
                    set(CF_COMPANY1, line.text, line, 30, "guessed: the first line, without a legal form");
                    // The choice is simply the first suitable line left in the order given;
                    // positions on the card are not compared.
                    line.used = true;
                    break;
                }
        for (const Line& line : lines)
            if (!line.used && !line.text.empty())
                out.unused.push_back({encode(line.text), line.from->confidence, line.number, {}});
    }
};

}  // namespace

// The extent across the direction of writing, which stands for the size of the characters: a
// vertical line is as wide as its characters and as long as its text.
int scan_line_size(const ScanLine& line) { return line.vertical ? line.w : line.h; }

std::string scan_normalise(std::string_view text) { return encode(normalised(text)); }

// An empty number means refusal, with the reason in why. mended tells whether letters were
// replaced, groups moved or a digit corrected; weighed and take_numbers judge a reading by it.
ScanPhone scan_phone_fix(std::string_view read) {
    const Grouped g = grouped(read);
    bool regrouped = false;
    if (std::string number = fit(g.digits, g.groups, &regrouped); !number.empty()) {
        const bool letters = std::any_of(read.begin(), read.end(), [](char c) { return is_alpha(char32_t(uint8_t(c))); });
        const bool dots = read.find_first_of(". ,") != std::string_view::npos;
        std::string why;
        if (letters) why = "letters read for digits";
        if (regrouped) why += std::string(why.empty() ? "" : ", ") + "grouping";
        // Other separators are mentioned but do not count as mending: "03.1234.5678" comes back as
        // 03-1234-5678 with mended false.
        if (dots && !regrouped) why += std::string(why.empty() ? "" : ", ") + "separators";
        return {number, letters || regrouped, why};
    }
    // A first digit that is not 0 (the plan starts every number with one),
    // or a 0 read as two marks (69 for 0 in some faces).
    std::vector<std::pair<Grouped, std::string>> tries;
    if (!g.digits.empty() && g.digits[0] != '0') {
        Grouped first = g;
        first.digits[0] = '0';
        tries.emplace_back(first, "the first digit must be 0");
        // Asks for at least three digits in the first group, so that an area code of two or more
        // is left after one is dropped.
        if (g.groups.size() == 3 && g.groups[0] >= 3) {
            Grouped dropped = g;
            dropped.digits.erase(0, 1);
            dropped.digits[0] = '0';
            // Keeps the group lengths in step with the digit just removed. "693-1234-5678" becomes
            // 0312345678 in groups 2, 4, 4 and so 03-1234-5678. This try stands before the mobile
            // one, which would turn the same digits into 090-1234-5678.
            --dropped.groups[0];
            tries.emplace_back(dropped, "the first mark read as two digits");
        }
    }
    // A mobile number's third digit must be 0 (070, 080, 090).
    if (g.digits.size() == 11 && (g.digits[1] == '7' || g.digits[1] == '8' || g.digits[1] == '9') && g.digits[2] != '0') {
        Grouped third = g;
        // The first digit is set as well, so a number with both marks misread can still be
        // recovered; one that already starts with 0 is not changed by it.
        third.digits[0] = '0';
        third.digits[2] = '0';
        tries.emplace_back(third, "a mobile number's third digit must be 0");
    }
    // The tries go in the order they were added and the first that fits wins. A corrected number
    // must also fit its groups as printed, because changing a digit and moving the hyphens would
    // be too much guessing at once.
    for (const auto& [t, why] : tries)
        if (std::string number = fit(t.digits, t.groups, &regrouped); !number.empty() && !regrouped)
            return {number, true, why};
    std::string why = std::to_string(g.digits.size()) + " digits";
    if (!g.digits.empty() && g.digits[0] != '0') why += ", not starting with 0";
    return {{}, false, why + ": fits no number of the plan"};
}

std::string scan_romaji_reading(std::string_view romaji) {
    // A single word gives no reading, since it cannot be told whether it is the family or the
    // given name.
    const std::vector<Text> parts = words(normalised(romaji));
    if (parts.size() < 2) return {};
    std::vector<Text> kana;
    size_t family = parts.size() - 1;  // western order: the family name last
    for (size_t k = 0; k < parts.size(); ++k) {
        const bool capitals = parts[k].size() > 1 && std::all_of(parts[k].begin(), parts[k].end(), [](char32_t c) {
                                  return c >= 'A' && c <= 'Z';
                              });
        // A word printed in capitals is taken as the family name wherever it stands, so "YAMADA
        // Taro" and "Taro Yamada" both give やまだ たろ. If all words are in capitals the last one
        // wins, as in western order.
        if (capitals) family = k;
        kana.push_back(romaji_word(lowered(parts[k])));
        if (kana.back().empty()) return {};
    }
    Text out = kana[family];
    for (size_t k = 0; k < kana.size(); ++k)
        if (k != family) out += U" " + kana[k];
    return encode(out);
}

ScanFields scan_fields(std::span<const ScanLine> lines) {
    Reader reader;
    int number = 0;
    // Empty lines are kept and counted too, so that the numbers in the result match the positions
    // in the caller's span.
    for (const ScanLine& line : lines) reader.lines.push_back({normalised(line.text), &line, ++number});
    reader.read();
    return reader.out;
}
