// The fields of a business card from the lines a recogniser read off it:
// the company by its legal form, department and title by a table of the
// usual words, the name as the largest remaining line with a kana or romaji
// reading beside it, postcode and address, the numbers by their labels
// (made to fit the Japanese numbering plan, or refused), e-mail and URL.
// Works on UTF-8 text and the lines' boxes alone, so that it is tested on
// line lists without pictures; no recogniser, no card file.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"

// One line as the recogniser gives it, in the prepared picture's pixels.
struct ScanLine {
    std::string text;  // UTF-8
    int x = 0, y = 0, w = 0, h = 0;
    int confidence = 0;  // 0-100
    bool vertical = false;  // read top to bottom (a column)
    std::string digits;     // a second reading of a line with numbers (a Latin model's), or empty
};

// The character size of a line: its height, or a column's width.
int scan_line_size(const ScanLine& line);

// A number as read, mended to fit the numbering plan when it can be.
struct ScanPhone {
    std::string number;  // the fitting number with its hyphens; empty when none fits
    bool mended = false;  // digits or grouping changed from what was read
    std::string why;      // what was mended, or why nothing fits
};
ScanPhone scan_phone_fix(std::string_view read);

// One thing found: a field's value (UTF-8) with how sure it is (0-100) and
// the line it came from (1-based in the order given; 0 none).
struct ScanValue {
    std::string text;
    int sure = 0;
    int line = 0;
    std::string how;  // "mended: ...", "guessed: ..." or empty
};

struct ScanFields {
    std::array<ScanValue, CARD_FIELDS> field;
    std::vector<ScanValue> emails, urls;
    std::vector<ScanValue> refused;  // numbers that fit no plan, as read, with the reason
    std::vector<ScanValue> unused;   // lines that went nowhere
};

ScanFields scan_fields(std::span<const ScanLine> lines);

// The hiragana of a romaji name ("Taro Yamada" -> "たろう" is not known:
// long vowels are not written in romaji, so "たろ やまだ"); empty when a
// word is not romaji. Western order (given name first) is turned round,
// unless one word is in capitals (the family name).
std::string scan_romaji_reading(std::string_view romaji);

// The text with full-width ASCII made half-width and the ideographic space
// a space, runs of spaces as one, none at either end.
std::string scan_normalise(std::string_view text);
