// The card list screen. Row text and position arithmetic first, then the
// drawing helpers and the screen with its event table. Uses the engine for
// the card file, the toolkit for windows, text, input and drawing, and the
// other card screens it opens.
#include "cards/card_list.h"

#include <cstring>

#include "toolkit/sjis.h"

namespace {

// Copies whole characters of text into out, at most width bytes, then pads
// with spaces to width. Returns the position after the column.
char* put_column(char* out, std::string_view text, size_t width) {
    size_t n = 0;
    while (n < text.size() && text[n] != '\0') {
        const size_t size = sjis_is_lead(static_cast<uint8_t>(text[n])) ? 2 : 1;
        if (n + size > width || n + size > text.size()) break;
        n += size;
    }
    std::memcpy(out, text.data(), n);
    std::memset(out + n, ' ', width - n);
    return out + width;
}

char* put_separator(char* out) {
    out[0] = static_cast<char>(0x86);
    out[1] = static_cast<char>(0xAC);
    return out + 2;
}

}  // namespace

void list_row_text(char* out, std::string_view name, std::string_view phone,
                   std::string_view company1, std::string_view company2,
                   std::string_view address1) {
    char* p = out;
    p = put_separator(put_column(p, name, 12));
    p = put_separator(put_column(p, phone, 12));
    p = put_separator(put_column(p, company1, 12));
    p = put_separator(put_column(p, company2, 10));
    p = put_separator(put_column(p, address1, 12));
    std::memset(p, ' ', 10);
    p[10] = '\0';
}

ListSpot list_spot_of(int32_t p) {
    ListSpot spot{p / LIST_PAGE_ROWS + 1, static_cast<int>(p % LIST_PAGE_ROWS)};
    if (spot.row == 0) {
        spot.row = LIST_PAGE_ROWS;
        if (spot.page > 1) spot.page -= 1;
    }
    return spot;
}
