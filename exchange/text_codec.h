// Conversions between the cards' Shift-JIS (Microsoft's code page 932, with
// the NEC and IBM extensions) and UTF-8, through the C library's iconv.
//
// Where two Shift-JIS codes stand for one Unicode character, UTF-8 gives back
// the one the C library's table names: the JIS X 0208 code for the NEC row-13
// and IBM duplicates of JIS symbols (∵ 81E6h, ￢ 81CAh, ≒ 81E0h), the NEC
// row-13 code for the IBM duplicates of row 13 (Ⅰ 8754h), and the IBM code for
// the NEC-selected IBM extensions (纊 FA5Ch, not EDh 40h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Appends the UTF-8 of Shift-JIS text to out; bytes that are no Shift-JIS
// character become U+FFFD. False when there were any.
bool sjis_to_utf8(std::string_view sjis, std::string& out);
// Appends the Shift-JIS of UTF-8 text to out; false (out unchanged) when the
// text is not UTF-8 or holds a character without a Shift-JIS code.
bool utf8_to_sjis(std::string_view utf8, std::string& out);
// Shorthands that return the converted text (empty on failure).
std::string to_utf8(std::string_view sjis);

// 1 for a Shift-JIS lead byte.
bool sjis_lead(unsigned char byte);

// True when text is well-formed UTF-8.
bool utf8_valid(std::string_view text);
// Appends the UTF-8 of a code point.
void utf8_append(std::string& out, char32_t u);
// Appends the UTF-8 of UTF-16 text (without its byte-order mark) in the
// given byte order; a lone surrogate becomes U+FFFD, an odd last byte is
// left out.
void utf16_append_utf8(std::string_view bytes, bool big_endian, std::string& out);
