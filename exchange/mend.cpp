// Mending outside values for the card fields (see mend.h). Uses the text
// conversions, the card record's cut at a character boundary and ICU's C
// interface for the Unicode normal forms.
#include "exchange/mend.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "cards/card_record.h"
#include "exchange/text_codec.h"

namespace {

constexpr std::string_view GETA = "\xE3\x80\x93";  // 〓, for a character with no better form

// The code point of the UTF-8 text at *at, which is moved past it; -1 (and
// one byte on) for bytes that are no UTF-8.
UChar32 next_char(std::string_view s, size_t* at) {
    const auto b = [&](size_t k) { return UChar32(static_cast<unsigned char>(s[k])); };
    const UChar32 first = b(*at);
    const size_t length = first < 0x80 ? 1
        : (first & 0xE0) == 0xC0       ? 2
        : (first & 0xF0) == 0xE0       ? 3
        : (first & 0xF8) == 0xF0       ? 4
                                       : 0;
    UChar32 c = length == 1 ? first : first & (0x7F >> length);
    bool ok = length > 0 && *at + length <= s.size();
    for (size_t k = 1; ok && k < length; ++k) {
        ok = (b(*at + k) & 0xC0) == 0x80;
        c = c << 6 | (b(*at + k) & 0x3F);
    }
    constexpr UChar32 least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++*at;
        return -1;
    }
    *at += length;
    return c;
}

enum class Form { NFKC, NFD };

// The text in a normal form; the text itself when ICU cannot make it.
std::string normal_form(std::string_view utf8, Form form) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer =
        form == Form::NFKC ? unorm2_getNFKCInstance(&status) : unorm2_getNFDInstance(&status);
    if (U_FAILURE(status) || utf8.size() > (1u << 20)) return std::string(utf8);
    std::vector<UChar> wide(utf8.size() + 1);
    int32_t wide_size = 0;
    u_strFromUTF8(wide.data(), int32_t(wide.size()), &wide_size, utf8.data(), int32_t(utf8.size()), &status);
    if (U_FAILURE(status)) return std::string(utf8);
    // A compatibility form grows by at most 18 code units per unit (U+FDFA).
    std::vector<UChar> normal(size_t(wide_size) * 18 + 1);
    const int32_t normal_size =
        unorm2_normalize(normalizer, wide.data(), wide_size, normal.data(), int32_t(normal.size()), &status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out(size_t(normal_size) * 3 + 1, '\0');
    int32_t out_size = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &out_size, normal.data(), normal_size, &status);
    if (U_FAILURE(status)) return std::string(utf8);
    out.resize(size_t(out_size));
    return out;
}

struct Obvious {
    UChar32 from;
    std::string_view to;
};

// Characters whose Shift-JIS form is plain to a reader though no normal
// form gives it: the JIS characters that Unicode tables map apart (wave
// dash, minus, double bar, cent, pound, not, em dash), dashes, and Latin
// letters that are not an ASCII letter with a mark.
constexpr Obvious OBVIOUS[] = {
    {0x301C, "\xEF\xBD\x9E"}, {0x2212, "\xEF\xBC\x8D"}, {0x2016, "\xE2\x88\xA5"}, {0x00A2, "\xEF\xBF\xA0"},
    {0x00A3, "\xEF\xBF\xA1"}, {0x00AC, "\xEF\xBF\xA2"}, {0x2014, "\xE2\x80\x95"}, {0x2013, "-"},
    {0x2011, "-"},           {0x00DF, "ss"},          {0x1E9E, "SS"},          {0x00E6, "ae"},
    {0x00C6, "AE"},          {0x0153, "oe"},          {0x0152, "OE"},          {0x00F8, "o"},
    {0x00D8, "O"},           {0x0142, "l"},           {0x0141, "L"},           {0x0111, "d"},
    {0x0110, "D"},           {0x00F0, "d"},           {0x00D0, "D"},           {0x00FE, "th"},
    {0x00DE, "Th"},          {0x0131, "i"},           {0x0127, "h"},           {0x0126, "H"},
};

bool convertible(std::string_view utf8) {
    std::string ignored;
    return !utf8.empty() && utf8_to_sjis(utf8, ignored);
}

// The text that stands for character c (its UTF-8 `piece`) in Shift-JIS:
// its compatibility form, its obvious form, the letter without its marks;
// nothing for a lone mark; else 〓.
std::string stand_in(UChar32 c, std::string_view piece) {
    const std::string compatible = normal_form(piece, Form::NFKC);
    if (compatible != piece && convertible(compatible)) return compatible;
    for (const Obvious& o : OBVIOUS)
        if (o.from == c) return std::string(o.to);
    const std::string decomposed = normal_form(piece, Form::NFD);
    std::string bare;
    for (size_t at = 0; at < decomposed.size();) {
        const size_t start = at;
        const UChar32 part = next_char(decomposed, &at);
        if (part >= 0 && u_charType(part) != U_NON_SPACING_MARK) bare.append(decomposed, start, at - start);
    }
    if (bare.empty() && c >= 0 && u_charType(c) == U_NON_SPACING_MARK) return "";
    if (convertible(bare)) return bare;
    return std::string(GETA);
}

// The UTF-8 value with every character that has no Shift-JIS code replaced
// by its stand-in; the replacements said in *said ("ü → u").
std::string replace_unconvertible(std::string_view utf8, std::string* said) {
    std::string out;
    size_t told = 0;
    for (size_t at = 0; at < utf8.size();) {
        const size_t start = at;
        const UChar32 c = next_char(utf8, &at);
        const std::string_view piece = utf8.substr(start, at - start);
        if (c >= 0 && convertible(piece)) {
            out += piece;
            continue;
        }
        const std::string instead = c < 0 ? std::string(GETA) : stand_in(c, piece);
        out += instead;
        // A few are named; the rest are counted in the "…".
        if (told++ < 8) {
            if (!said->empty()) *said += ", ";
            *said += c < 0 ? std::string("a byte that is no UTF-8") : std::string(piece);
            *said += " \xE2\x86\x92 ";  // →
            *said += instead.empty() ? std::string("nothing") : instead;
        } else if (told == 9) {
            *said += ", \xE2\x80\xA6";
        }
    }
    return out;
}

void add_done(std::string& done, std::string_view what) {
    if (!done.empty()) done += "; ";
    done += what;
}

// The value with its line ends as spaces and its NUL bytes left out.
std::string without_line_ends(std::string_view utf8, bool* line_ends, bool* nuls) {
    std::string text;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\0') {
            *nuls = true;
        } else if (utf8[i] == '\r' || utf8[i] == '\n') {
            if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            text += ' ';
            *line_ends = true;
        } else {
            text += utf8[i];
        }
    }
    return text;
}

}  // namespace

MendedText mend_text(std::string_view utf8, size_t room) {
    MendedText mended;
    bool line_ends = false, nuls = false;
    // Most values have neither: those are taken as they stand.
    const bool plain =
        std::none_of(utf8.begin(), utf8.end(), [](char c) { return c == '\0' || c == '\r' || c == '\n'; });
    const std::string held = plain ? std::string() : without_line_ends(utf8, &line_ends, &nuls);
    const std::string_view text = plain ? utf8 : std::string_view(held);
    if (line_ends) add_done(mended.done, "line ends written as spaces");
    if (nuls) add_done(mended.done, "NUL bytes left out");
    if (!utf8_to_sjis(text, mended.sjis)) {
        std::string said;
        const std::string replaced = replace_unconvertible(text, &said);
        mended.sjis.clear();
        if (!utf8_to_sjis(replaced, mended.sjis)) mended.sjis.clear();
        add_done(mended.done, "characters without a Shift-JIS code replaced: " + said);
    }
    if (mended.sjis.size() > room) {
        mended.sjis.resize(card_text_cut(mended.sjis, room));
        add_done(mended.done, "cut to " + std::to_string(mended.sjis.size()) + " bytes");
    }
    return mended;
}

namespace {

bool is_separator(UChar32 c) {
    return c == ' ' || c == '.' || c == '(' || c == ')' || c == '-' || (c >= 0x2010 && c <= 0x2015) ||
        c == 0x2212 || c == 0x30FC || c == 0xFF70;
}

bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string mend_compatible(std::string_view utf8) { return normal_form(utf8, Form::NFKC); }

std::string mend_phone(std::string_view utf8) {
    const std::string normal = normal_form(utf8, Form::NFKC);
    std::string_view text = normal;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    if (starts_with_ascii_case(text, "tel:")) text.remove_prefix(4);
    std::string out;
    if (text.starts_with("+81")) {
        text.remove_prefix(3);
        while (!text.empty() && (text.front() == ' ' || text.front() == '-' || text.front() == '.'))
            text.remove_prefix(1);
        if (text.starts_with("(0)")) text.remove_prefix(3);
        if (!text.starts_with("0")) out += '0';
    }
    for (size_t at = 0; at < text.size();) {
        const size_t start = at;
        const UChar32 c = next_char(text, &at);
        if (c >= 0 && is_separator(c)) {
            if (!out.empty() && out.back() != '-') out += '-';
            continue;
        }
        out.append(text.substr(start, at - start));
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}
