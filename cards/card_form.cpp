// The card entry form: its layout tables, the text checks, the field helpers,
// the window cascade and card_form. The checks work on bytes only; the screen
// parts use the toolkit (windows, widgets, drawing helpers, input) and the
// dialogs, and read the card file through the engine.
#include "cards/card_form.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int F_POSTCODE = 8;
constexpr int F_PHONE_FIRST = 11;  // 電話代表 ... ＦＡＸ
constexpr int F_PHONE_LAST = 16;
constexpr int F_DATE = 17;         // 交換日付, 交換時間
constexpr int F_TIME = 18;

int only_bytes_of(const char* text, std::string_view allowed) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (allowed.find(*p) == std::string_view::npos) return 0;
    }
    return 1;
}

}  // namespace

int check_phone(const char* text) { return only_bytes_of(text, "0123456789()-"); }
int check_postcode(const char* text) { return only_bytes_of(text, "0123456789-"); }
int check_digits(const char* text) { return only_bytes_of(text, "0123456789"); }

const char* field_check_message(int f, const char* text) {
    if (f >= F_PHONE_FIRST && f <= F_PHONE_LAST) {
        return check_phone(text) ? nullptr : "TEL,FAX番号に使えるのは0～9の半角数字と()-だけです。";
    }
    if (f == F_POSTCODE) {
        return check_postcode(text) ? nullptr : "郵便番号に使えるのは0～9の半角数字と-だけです。";
    }
    if (f == F_DATE || f == F_TIME) {
        return check_digits(text) ? nullptr : "交換日付・時間に使えるのは0～9の半角数字だけです。";
    }
    return nullptr;
}

void trim_spaces(char* text) {
    for (size_t n = std::strlen(text); n > 0 && text[n - 1] == ' '; --n) text[n - 1] = '\0';
}

const FormLayout form_layout[FORM_FIELDS] = {
    {11, 1, 40, FORM_FIELD_FLAGS},  {11, 2, 40, FORM_FIELD_FLAGS},  {11, 3, 5, FORM_FIELD_FLAGS},
    {11, 4, 10, FORM_FIELD_FLAGS},  {42, 4, 20, FORM_FIELD_FLAGS},  {11, 5, 18, FORM_FIELD_FLAGS},
    {11, 6, 20, FORM_FIELD_FLAGS},  {42, 6, 30, FORM_FIELD_FLAGS},  {11, 8, 6, FORM_FIELD_FLAGS},
    {11, 9, 40, FORM_FIELD_FLAGS},  {11, 10, 40, FORM_FIELD_FLAGS}, {11, 13, 15, FORM_FIELD_FLAGS},
    {34, 13, 15, FORM_FIELD_FLAGS}, {57, 13, 15, FORM_FIELD_FLAGS}, {11, 14, 15, FORM_FIELD_FLAGS},
    {34, 14, 15, FORM_FIELD_FLAGS}, {11, 15, 15, FORM_FIELD_FLAGS}, {11, 16, 8, FORM_FIELD_FLAGS},
    {31, 16, 4, FORM_FIELD_FLAGS},  {47, 16, 20, FORM_FIELD_FLAGS}, {11, 17, 40, FORM_FIELD_FLAGS},
    {11, 18, 60, FORM_FIELD_FLAGS},
};

const HotArea form_areas[FORM_FIELDS + 1] = {
    {1, 1, 10, 0},   {1, 2, 10, 0},   {1, 3, 10, 0},   {1, 4, 10, 0},   {36, 4, 6, 0},
    {1, 5, 10, 0},   {1, 6, 10, 0},   {36, 6, 6, 0},   {1, 8, 10, 0},   {1, 9, 10, 0},
    {1, 10, 10, 0},  {1, 13, 10, 0},  {28, 13, 6, 0},  {51, 13, 6, 0},  {1, 14, 10, 0},
    {28, 14, 6, 0},  {1, 15, 10, 0},  {1, 16, 10, 0},  {21, 16, 10, 0}, {37, 16, 10, 0},
    {1, 17, 10, 0},  {1, 18, 10, 0},  {0, 0, 0, 0},
};
