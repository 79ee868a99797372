// Conversions of field text to numbers, shared by the table file, the index
// file and navigation.
//
// Field text is not NUL-terminated, so every conversion reads exactly the
// characters it is given and never looks at (or writes) the byte after the
// field. The readings are those of the C library's strtod/strtol without
// their locale, hexadecimal or infinity forms. Uses: engine.h and <charconv>.
#include "engine/convert.h"

#include <charconv>
#include <cmath>

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Index of the first character after leading blanks and tabs.
int skip_blanks(const uint8_t* text, int length) {
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

int skip_digits(const uint8_t* text, int i, int length) {
    while (i < length && is_digit(text[i])) ++i;
    return i;
}

}  // namespace

double fld_to_double(const uint8_t* text, int length) {
    if (text == nullptr || length <= 0) return 0.0;
    int i = skip_blanks(text, length);
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int start = i;
    int int_end = skip_digits(text, i, length);
    int end = int_end;
    int frac_digits = 0;
    if (end < length && text[end] == '.') {
        int frac_end = skip_digits(text, end + 1, length);
        frac_digits = frac_end - end - 1;
        end = frac_end;
    }
    if (int_end == start && frac_digits == 0) return 0.0;  // no digits: no number
    bool negative_exponent = false;
    if (end < length && (text[end] == 'e' || text[end] == 'E')) {
        int e = end + 1;
        if (e < length && (text[e] == '+' || text[e] == '-')) negative_exponent = text[e++] == '-';
        int exp_end = skip_digits(text, e, length);
        if (exp_end > e)
            end = exp_end;
        else
            negative_exponent = false;
    }
    const char* first = reinterpret_cast<const char*>(text + start);
    const char* last = reinterpret_cast<const char*>(text + end);
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent gives 0, too large gives the largest value.
        bool zero_integer = true;
        for (int k = start; k < int_end; ++k) zero_integer = zero_integer && text[k] == '0';
        value = (negative_exponent || zero_integer) ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

int32_t fld_to_long(const uint8_t* text, int length) {
    if (text == nullptr || length <= 0) return 0;
    int i = skip_blanks(text, length);
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;  // wraps modulo 2^32 on overflow
    for (; i < length && is_digit(text[i]); ++i) value = value * 10u + uint32_t(text[i] - '0');
    if (negative) value = 0u - value;
    return int32_t(value);
}

int16_t fld_to_int(const uint8_t* text, int length) {
    constexpr int INT_TEXT_MAX = 31;
    return int16_t(fld_to_long(text, length < INT_TEXT_MAX ? length : INT_TEXT_MAX));
}
