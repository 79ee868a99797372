// The card as clipboard text (see card_copy.h). Uses the card record's
// field access and the toolkit's CP932 to UTF-8 conversion; the labels are
// the program's own Shift-JIS texts.
#include "cards/card_copy.h"

#include <cstring>

#include "toolkit/sjis.h"

namespace {

struct CopyLine {
    CardField field;
    const char* label;  // written before the text, or null
};

constexpr CopyLine COPY_LINES[] = {
    {CF_NAME, nullptr},
    {CF_COMPANY1, nullptr},
    {CF_COMPANY2, nullptr},
    {CF_DEPARTMENT, nullptr},
    {CF_POSITION, nullptr},
    {CF_TEL_MAIN, "代表 "},
    {CF_TEL_CAR, "内線 "},
    {CF_TEL_PAGER, "ﾎﾟｹﾍﾞﾙ "},
    {CF_TEL_OTHER, "その他 "},
    {CF_TEL_PERSONAL, "個人 "},
    {CF_FAX, "FAX "},
    {CF_POSTCODE, "〒"},
    {CF_ADDRESS1, nullptr},
    {CF_ADDRESS2, nullptr},
};

}  // namespace

std::string card_copy_text(const CardRecord& card) {
    std::string sjis;
    for (const CopyLine& line : COPY_LINES) {
        char text[CARD_RECORD_SIZE + 1] = {};
        card_field_copy(text, sizeof text, card, line.field);
        size_t n = std::strlen(text);
        while (n > 0 && text[n - 1] == ' ') --n;
        if (n == 0) continue;
        if (line.label != nullptr) sjis += line.label;
        sjis.append(text, n);
        sjis += '\n';
    }
    return cp932_to_utf8(sjis.data(), sjis.size());
}
