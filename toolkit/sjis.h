// Shift-JIS (CP932) helpers shared by the toolkit and the screens: lead-byte
// test, Shift-JIS <-> JIS X 0208 codes, and CP932 <-> UTF-8 through iconv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 81h-9Fh and E0h-FCh start a double-byte character.
constexpr bool sjis_is_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// JIS code (row in the high byte) of a Shift-JIS pair; 0 when the pair is not
// a valid double-byte character.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail);
// Shift-JIS pair of a JIS code; false when the code is outside the JIS rows.
bool jis_to_sjis(uint16_t jis, uint8_t* lead, uint8_t* trail);

// Conversions; characters that have no form in the target are dropped.
std::string cp932_to_utf8(const char* text, size_t n);
std::string utf8_to_cp932(const char* text, size_t n);
// The same between CP932 and any character set iconv knows (by its name);
// empty when iconv does not know it.
std::string cp932_to_charset(const char* charset, const char* text, size_t n);
std::string charset_to_cp932(const char* charset, const char* text, size_t n);
// The whole text in charset; false when a character has no form there, the
// text is not CP932 (a lone lead byte) or iconv does not know charset.
bool cp932_to_charset_whole(const char* charset, const char* text, size_t n, std::string* out);
