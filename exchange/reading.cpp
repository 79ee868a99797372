// Guessed readings of names (see reading.h): the name's words from MeCab,
// each word's reading (or the word itself when it is kana), a space where
// the name has one or where a family name meets a given name, then
// half-width katakana cut to the field.
#include "exchange/reading.h"

#include <array>
#include <vector>

#include "cards/card_record.h"
#include "exchange/reading_mecab.h"
#include "exchange/text_codec.h"

namespace {

// Half-width Shift-JIS of each katakana from U+30A1 (ァ) to U+30F6 (ヶ).
constexpr std::array<const char*, 86> HALF_WIDTH = {
    "\xA7", "\xB1", "\xA8", "\xB2", "\xA9", "\xB3", "\xAA", "\xB4", "\xAB", "\xB5",
    "\xB6", "\xB6\xDE", "\xB7", "\xB7\xDE", "\xB8", "\xB8\xDE", "\xB9", "\xB9\xDE", "\xBA", "\xBA\xDE",
    "\xBB", "\xBB\xDE", "\xBC", "\xBC\xDE", "\xBD", "\xBD\xDE", "\xBE", "\xBE\xDE", "\xBF", "\xBF\xDE",
    "\xC0", "\xC0\xDE", "\xC1", "\xC1\xDE", "\xAF", "\xC2", "\xC2\xDE", "\xC3", "\xC3\xDE", "\xC4",
    "\xC4\xDE", "\xC5", "\xC6", "\xC7", "\xC8", "\xC9", "\xCA", "\xCA\xDE", "\xCA\xDF", "\xCB",
    "\xCB\xDE", "\xCB\xDF", "\xCC", "\xCC\xDE", "\xCC\xDF", "\xCD", "\xCD\xDE", "\xCD\xDF", "\xCE", "\xCE\xDE",
    "\xCE\xDF", "\xCF", "\xD0", "\xD1", "\xD2", "\xD3", "\xAC", "\xD4", "\xAD", "\xD5",
    "\xAE", "\xD6", "\xD7", "\xD8", "\xD9", "\xDA", "\xDB", "\xDC", "\xDC", "\xB2",
    "\xB4", "\xA6", "\xDD", "\xB3\xDE", "\xB6", "\xB9",
};

// The next code point of UTF-8 text at *at (advanced); -1 when not UTF-8.
long next_code(std::string_view text, size_t* at) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(*at);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || *at + length > text.size()) return -1;
    long code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if ((byte(*at + k) & 0xC0) != 0x80) return -1;
        code = (code << 6) | (byte(*at + k) & 0x3F);
    }
    *at += length;
    return code;
}

bool is_kana(std::string_view utf8) {
    std::string ignored;
    return !utf8.empty() && reading_half_width(utf8, &ignored);
}

// A space (ASCII or ideographic) in UTF-8 at *at, skipped.
bool skip_space(std::string_view text, size_t* at) {
    if (text[*at] == ' ') return ++*at, true;
    if (text.substr(*at, 3) == "\xE3\x80\x80") return *at += 3, true;
    return false;
}

// The name cut into its parts at its spaces.
std::vector<std::string> name_parts(std::string_view utf8) {
    std::vector<std::string> parts(1);
    for (size_t at = 0; at < utf8.size();) {
        if (skip_space(utf8, &at)) {
            if (!parts.back().empty()) parts.emplace_back();
            continue;
        }
        parts.back() += utf8[at++];
    }
    if (parts.back().empty()) parts.pop_back();
    return parts;
}

}  // namespace

bool reading_half_width(std::string_view utf8_kana, std::string* sjis) {
    sjis->clear();
    for (size_t at = 0; at < utf8_kana.size();) {
        if (skip_space(utf8_kana, &at)) {
            *sjis += ' ';
            continue;
        }
        long code = next_code(utf8_kana, &at);
        if (code >= 0x3041 && code <= 0x3096) code += 0x60;  // hiragana to katakana
        if (code >= 0x30A1 && code <= 0x30F6)
            *sjis += HALF_WIDTH[size_t(code - 0x30A1)];
        else if (code == 0x30FC)
            *sjis += '\xB0';  // ー
        else if (code == 0x30FB)
            *sjis += '\xA5';  // ・
        else
            return false;
    }
    return true;
}

int reading_guess(std::string_view sjis_name, std::string* reading, std::string* why) {
    reading->clear();
    std::string utf8;
    if (!sjis_to_utf8(sjis_name, utf8)) return READING_UNKNOWN;
    std::string kana;  // full-width katakana, parts apart by spaces
    std::vector<MecabWord> words;
    for (const std::string& part : name_parts(utf8)) {
        if (!kana.empty()) kana += ' ';
        if (!mecab_words(part, &words, why)) return READING_NO_MECAB;
        for (size_t k = 0; k < words.size(); ++k) {
            const MecabWord& w = words[k];
            if (k > 0 && w.given && words[k - 1].family) kana += ' ';
            if (!w.reading.empty())
                kana += w.reading;
            else if (is_kana(w.surface))
                kana += w.surface;
            else
                return READING_UNKNOWN;
        }
    }
    if (kana.empty() || !reading_half_width(kana, reading)) return READING_UNKNOWN;
    // Cut to the field, never between a kana and its voicing mark.
    size_t room = size_t(card_field_max(CF_KANA));
    if (reading->size() > room) {
        while (room > 0 && ((*reading)[room] == '\xDE' || (*reading)[room] == '\xDF')) --room;
        reading->resize(room);
        while (!reading->empty() && reading->back() == ' ') reading->pop_back();
    }
    return READING_MADE;
}
