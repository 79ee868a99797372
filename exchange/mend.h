// The mending of an outside value on its way into a card field, where it
// cannot go in as it stands: line ends become spaces, NUL bytes go; a
// character without a Shift-JIS code is written through its compatibility
// form (NFKC), else its obvious Shift-JIS form (a Latin letter without its
// accent, the JIS form of a wave dash or a minus), else 〓; a text too long
// is cut at a character boundary. A telephone number is brought to the
// entry form's form. What was done is said in words, for the report; the
// caller keeps the original.
//
// Uses the text conversions, the card record's cut at a character boundary
// and ICU's normalisation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct MendedText {
    std::string sjis;  // the text for the field, at most `room` bytes
    std::string done;  // what was done ("" when the value stands as it came)
};

// The Shift-JIS text for a field of room bytes made of the UTF-8 value
// (bytes that are no UTF-8 count as characters without a code).
MendedText mend_text(std::string_view utf8, size_t room);

// The text in its compatibility form (NFKC): full-width digits and Latin
// letters as ASCII, half-width katakana as full-width.
std::string mend_compatible(std::string_view utf8);

// The number in the entry form's form: full-width digits and signs made
// ASCII; "+81" (and a "(0)" after it) to a leading 0; spaces, dots,
// brackets and dashes of any kind to single hyphens, none at either end; a
// "tel:" prefix dropped. Other characters are left for the check to refuse.
std::string mend_phone(std::string_view utf8);
