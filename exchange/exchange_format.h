// The card exchange file: one card per CR LF line, the 22 fields in file
// order, each as a double quote, its Shift-JIS text and a double quote,
// separated by single commas, with no escaping of any kind.
//
// Writing gives exactly that; reading accepts more: LF alone ends a line as
// well, a byte 1Ah ends the file, runs of commas count as one separator,
// commas at either end of a line are ignored and items after the 22nd are
// ignored. A line is read as at most 639 bytes; a longer one is cut there and
// its rest comes as the next line.
//
// Plain byte work over the card record and the standard library's files;
// shared by the import and export screens and the batch tool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string_view>

#include "cards/card_record.h"

constexpr int EXCHANGE_LINE_MAX = 639;                         // bytes of one line as read
constexpr int EXCHANGE_ITEM_SIZE = EXCHANGE_LINE_MAX + 1;      // an item and its NUL
constexpr int EXCHANGE_LONGEST_LINE = 556;                     // 491 text bytes, 44 quotes, 21 commas
constexpr int EXCHANGE_LINE_ROOM = EXCHANGE_LONGEST_LINE + 2;  // with CR LF

// The card's line with its CR LF; returns its length.
size_t exchange_format_line(const CardRecord& card, std::span<char, EXCHANGE_LINE_ROOM> out);

// The items of a line that stand for fields: texts[f] is the text of item
// f + 1 (the item without its first and last byte; empty for an item shorter
// than three bytes). `quoted` counts the leading items that are present and
// begin and end with a double quote, at most 22: the line is a card only when
// it is 22.
struct ExchangeItems {
    std::array<std::string_view, CARD_FIELDS> texts;
    int quoted;
};
ExchangeItems exchange_split(std::string_view line);

// 1 with item n (n from 1), quotes included, NUL-ended in out
// (EXCHANGE_ITEM_SIZE bytes); 0 when one of the items 1 ... n is missing or
// not enclosed in double quotes. Only the first 639 bytes of line count.
int quoted_item(char* out, const char* line, int n);

// Reads the lines of an exchange file from an open stream.
struct ExchangeReader {
    std::FILE* file;
    std::array<char, EXCHANGE_LINE_MAX + 1> line;  // the line read, NUL-ended
    size_t length = 0;
    bool cut = false;                  // the line went on beyond 639 bytes; its rest is next
    bool ended = false;                // end of file or a 1Ah byte was reached
    long number = 0;                   // lines read so far; the rest of a cut line counts as one
    std::array<char, 1 << 16> buffer;  // bytes read from the stream, not yet taken
    size_t at = 0, filled = 0;
};

// 1 with the next line in reader.line (without its line end), 0 at the end
// of the file. A read error ends the file like its end; std::ferror tells.
int exchange_read_line(ExchangeReader& reader);
