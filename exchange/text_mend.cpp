// Mended conversions and telephone numbers (see text_mend.h). Uses the text
// conversions and ICU's normalisers for the compatibility form and the
// decomposition of accented letters.
#include "exchange/text_mend.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>

#include "exchange/text_codec.h"

namespace {

// Stored as the Shift-JIS bytes 81h ACh, so it is appended to output as it stands and must not go
// through utf8_to_sjis.
constexpr std::string_view GETA = "\x81\xAC";  // 〓

// Letters that decompose to no plain letter, by their usual spelling.
struct Spelling {
    char32_t letter;
    const char* ascii;
};
// Searched only after both normal forms have failed. The spellings are plain ASCII, whose bytes
// are the same in Shift-JIS, so they need no conversion.
constexpr Spelling SPELLINGS[] = {
    {U'ß', "ss"}, {U'æ', "ae"}, {U'Æ', "AE"}, {U'ø', "o"}, {U'Ø', "O"}, {U'œ', "oe"}, {U'Œ', "OE"},
    {U'đ', "d"},  {U'Đ', "D"},  {U'ł', "l"},  {U'Ł', "L"}, {U'þ', "th"}, {U'Þ', "Th"}, {U'ð', "d"},
    {U'ı', "i"},  {U'ħ', "h"},  {U'Ħ', "H"},
};

// One character through a normaliser, the marks dropped when asked; empty
// when that does not give text with Shift-JIS codes only.
std::string normalised_sjis(const UNormalizer2* normaliser, char32_t u, bool drop_marks) {
    if (normaliser == nullptr) return {};
    std::array<UChar, 2> in;
    int32_t length = 0;
    U16_APPEND_UNSAFE(in.data(), length, u);
    // An expansion longer than 32 units makes ICU set an overflow error, which the check below
    // turns into an empty result.
    std::array<UChar, 32> out;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = unorm2_normalize(normaliser, in.data(), length, out.data(), int32_t(out.size()), &status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(out.data(), i, n, c);
        // The decomposition of ü is u followed by U+0308 (combining class 230): the mark is
        // skipped and u stays. The next test catches non-spacing marks whose class is 0.
        if (drop_marks && u_getCombiningClass(c) > 0) continue;
        if (drop_marks && u_charType(c) == U_NON_SPACING_MARK) continue;
        utf8_append(utf8, char32_t(c));
    }
    std::string sjis;
    // utf8_to_sjis converts all or nothing, so one character without a code rejects the whole form
    // and the caller tries its next step.
    if (utf8.empty() || !utf8_to_sjis(utf8, sjis)) return {};
    return sjis;
}

// The Shift-JIS a character without a code of its own is written as.
std::string mended_char(char32_t u) {
    UErrorCode status = U_ZERO_ERROR;
    static const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    // ICU functions return at once when handed a failed status, so it is reset before the second
    // request.
    status = U_ZERO_ERROR;
    static const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    std::string sjis = normalised_sjis(nfkc, u, false);
    if (sjis.empty()) sjis = normalised_sjis(nfd, u, true);
    if (sjis.empty())
        for (const Spelling& s : SPELLINGS)
            if (s.letter == u) sjis = s.ascii;
    return sjis.empty() ? std::string(GETA) : sjis;
}

// The next code point at *at (moved past it); -1 (moved one byte) for a
// byte that does not begin a well-formed sequence.
int32_t next_char(std::string_view s, size_t* at) {
    const auto b = [&](size_t k) { return uint32_t(static_cast<unsigned char>(s[k])); };
    const uint32_t first = b(*at);
    const size_t length = first < 0x80 ? 1
        : (first & 0xE0) == 0xC0 ? 2
        : (first & 0xF0) == 0xE0 ? 3
        : (first & 0xF8) == 0xF0 ? 4
                                 : 0;
    if (length == 0 || *at + length > s.size()) {
        ++*at;
        return -1;
    }
    // The mask keeps the lead byte's payload: 1Fh, 0Fh or 07h for lengths 2, 3 and 4. E3h 80h 93h
    // gives 3, then C0h, then 3013h (〓).
    uint32_t u = length == 1 ? first : first & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((b(*at + k) & 0xC0) != 0x80) {
            // Moving one byte, not the whole expected length, keeps what follows a bad lead byte:
            // in E3h 41h the A is still read.
            ++*at;
            return -1;
        }
        u = u << 6 | (b(*at + k) & 0x3F);
    }
    // The smallest code point for each length, indexed by length; C0h 80h decodes to 0, below 80h,
    // and is refused as overlong.
    constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < least[length] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) {
        ++*at;
        return -1;
    }
    *at += length;
    return int32_t(u);
}

}  // namespace

bool utf8_to_sjis_mended(std::string_view utf8, std::string& out) {
    // A failed attempt leaves out unchanged, so the loop can start again from the first character
    // without duplicating text.
    if (utf8_to_sjis(utf8, out)) return false;
    for (size_t at = 0; at < utf8.size();) {
        const size_t start = at;
        const int32_t u = next_char(utf8, &at);
        if (u < 0) {
            // One 〓 for each bad byte: a text cut off after E3h 80h gets two.
            out += GETA;
            continue;
        }
        if (!utf8_to_sjis(utf8.substr(start, at - start), out)) out += mended_char(char32_t(u));
    }
    return true;
}

std::string phone_normalised(std::string_view number) {
    std::string ascii;  // full-width digits and hyphens made ASCII
    for (size_t i = 0; i < number.size(); ++i) {
        const auto c = static_cast<unsigned char>(number[i]);
        if (sjis_lead(c) && i + 1 < number.size()) {
            const auto t = static_cast<unsigned char>(number[i + 1]);
            // 824Fh to 8258h are ０ to ９, so 8251h gives '0' + 2.
            if (c == 0x82 && t >= 0x4F && t <= 0x58) ascii += char('0' + t - 0x4F);
            else if (c == 0x81 && (t == 0x7C || t == 0x5D || t == 0x5B)) ascii += '-';  // － ‐ ー
            else if (c == 0x81 && t == 0x69) ascii += '(';
            else if (c == 0x81 && t == 0x6A) ascii += ')';
            else if (c == 0x81 && t == 0x7B) ascii += '+';
            else if (c == 0x81 && t == 0x40) ascii += ' ';
            else ascii.append(number.substr(i, 2));
            ++i;
        } else {
            ascii += char(c);
        }
    }
    std::string_view rest = ascii;
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string out;
    // "+81 (0)3-1234-5678" loses "+81", the space and "(0)", then gains a 0: "03-1234-5678". This
    // must come before brackets become hyphens, or "(0)" would not be recognised.
    if (rest.starts_with("+81")) {
        rest.remove_prefix(3);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-' || rest.front() == '.')) rest.remove_prefix(1);
        if (rest.starts_with("(0)")) rest.remove_prefix(3);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-')) rest.remove_prefix(1);
        if (!rest.starts_with("0")) out += '0';
    }
    for (char c : rest) {
        // Going byte by byte is possible here because these separators all lie below 40h, where no
        // Shift-JIS second byte falls.
        if (c == ' ' || c == '.' || c == '/' || c == '(' || c == ')' || c == '-') {
            // Skipping a hyphen at the start or after another turns "(03) 1234" into "03-1234".
            if (!out.empty() && out.back() != '-') out += '-';
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

bool utf8_valid(std::string_view text) {
    // next_char advances at least one byte even on failure, so the loop ends; empty text counts as
    // valid.
    for (size_t at = 0; at < text.size();)
        if (next_char(text, &at) < 0) return false;
    return true;
}

void utf8_append(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | u >> 6);
        out += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += char(0xE0 | u >> 12);
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xF0 | u >> 18);
        out += char(0x80 | (u >> 12 & 0x3F));
        out += char(0x80 | (u >> 6 & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}
