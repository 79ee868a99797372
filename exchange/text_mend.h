// Mending outside text for the card fields: a character without a
// Shift-JIS code is written as its compatibility form (NFKC: ﬁ as fi, ™ as
// TM), else as its letter without the accent (ü as u, ß as ss), else as 〓
// (81ACh); a telephone number is written in the entry form's form. Uses the
// text conversions and ICU's normalisation.
#pragma once

#include <string>
#include <string_view>

// Appends the Shift-JIS of UTF-8 text to out, every character that has no
// code mended as above (a byte that is no UTF-8 becomes 〓). False when
// nothing needed mending.
bool utf8_to_sjis_mended(std::string_view utf8, std::string& out);

// A telephone number (Shift-JIS) as the entry form writes one: full-width
// digits and hyphens as ASCII, "+81" as a leading 0, spaces, dots, slashes
// and brackets as hyphens, no hyphen twice or at either end. The number
// may still fail the form's check (a "+" of another country, an extension).
std::string phone_normalised(std::string_view number);

// True when text is well-formed UTF-8.
bool utf8_valid(std::string_view text);

// Appends the UTF-8 of a code point.
void utf8_append(std::string& out, char32_t u);
