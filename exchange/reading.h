// The reading of a person's name, guessed with MeCab, in the form the
// cards hold readings: half-width katakana, family name and given name
// apart by one space ("ﾔﾏﾀﾞ ﾀﾛｳ"), at most the 30 bytes of ふりがな.
// Half-width because that is the form of the program's own cards, and it
// lets a reading of a ten-character name fit the field.
//
// Uses the text conversions and MeCab (reading_mecab.h).
#pragma once

#include <string>
#include <string_view>

enum ReadingOutcome : int {
    READING_MADE = 0,
    READING_UNKNOWN = 1,   // a part of the name has no reading (Latin letters, a rare kanji)
    READING_NO_MECAB = 2,  // MeCab or its dictionary is not there (*why says which)
};

// The reading of a Shift-JIS name into *reading (Shift-JIS).
int reading_guess(std::string_view sjis_name, std::string* reading, std::string* why);

// Full-width katakana and hiragana (UTF-8) as half-width katakana
// (Shift-JIS); false when the text holds anything else but spaces.
bool reading_half_width(std::string_view utf8_kana, std::string* sjis);
