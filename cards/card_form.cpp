// The card entry form: its layout tables, the text checks, the field helpers,
// the window cascade and card_form. The checks work on bytes only; the screen
// parts use the toolkit (windows, widgets, drawing helpers, input) and the
// dialogs, and read the card file through the engine.
#include "cards/card_form.h"

#include <cstring>
#include <string_view>

#include "toolkit/window.h"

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

const TextItem form_labels[FORM_FIELDS + 1] = {
    {1, 1, "会社名  １"},  {1, 2, "会社名  ２"},  {1, 3, "略  称  名"},  {1, 4, "部  署  名"},
    {36, 4, "役  職"},     {1, 5, "職      種"},  {1, 6, "氏      名"},  {36, 6, "カ  ナ"},
    {1, 8, "郵便番号"},    {1, 9, "住  所  １"},  {1, 10, "住  所  ２"}, {1, 13, "代表  電話"},
    {28, 13, "ﾎﾟｹﾍﾞﾙ"},    {51, 13, "内  線"},    {1, 14, "そ  の  他"}, {28, 14, "個  人"},
    {1, 15, "Ｆ  Ａ  Ｘ"}, {1, 16, "交換  日付"}, {21, 16, "交換  時間"}, {37, 16, "交換  場所"},
    {1, 17, "交換  内容"}, {1, 18, "備      考"}, {0, 0, nullptr},
};

const BoxItem form_boxes[] = {
    {BOX_OUTLINE, 1, 1, 51, 2},    {BOX_OUTLINE, 1, 2, 51, 3},    {BOX_OUTLINE, 1, 3, 16, 4},
    {BOX_OUTLINE, 1, 4, 21, 5},    {BOX_OUTLINE, 36, 4, 62, 5},   {BOX_OUTLINE, 1, 5, 29, 6},
    {BOX_OUTLINE, 1, 6, 31, 7},    {BOX_OUTLINE, 36, 6, 72, 7},   {BOX_OUTLINE, 1, 8, 17, 9},
    {BOX_OUTLINE, 1, 9, 51, 10},   {BOX_OUTLINE, 1, 10, 51, 11},  {BOX_OUTLINE, 1, 13, 26, 14},
    {BOX_OUTLINE, 28, 13, 49, 14}, {BOX_OUTLINE, 51, 13, 72, 14}, {BOX_OUTLINE, 1, 14, 26, 15},
    {BOX_OUTLINE, 28, 14, 49, 15}, {BOX_OUTLINE, 1, 15, 26, 16},  {BOX_OUTLINE, 1, 16, 19, 17},
    {BOX_OUTLINE, 21, 16, 35, 17}, {BOX_OUTLINE, 37, 16, 67, 17}, {BOX_OUTLINE, 1, 17, 51, 18},
    {BOX_OUTLINE, 1, 18, 71, 19},
    {BOX_LINE, 11, 1, 11, 7},      {BOX_LINE, 11, 8, 11, 11},     {BOX_LINE, 11, 13, 11, 19},
    {BOX_LINE, 42, 4, 42, 5},      {BOX_LINE, 42, 6, 42, 7},      {BOX_LINE, 34, 13, 34, 15},
    {BOX_LINE, 57, 13, 57, 14},    {BOX_LINE, 31, 16, 31, 17},    {BOX_LINE, 47, 16, 47, 17},
    {BOX_END, 0, 0, 0, 0},
};

void draw_tack_marks(Window* w) {
    constexpr int YELLOW = 6;
    window_set_colors(w, YELLOW, -1);
    print_at(w, 40, 0, "▼");
    print_at(w, 40, 3, "▲");
    print_at(w, 40, 8, "▼");
    print_at(w, 40, 11, "▲");
    print_at(w, 53, 0, "※タック印刷時▲▼印");
    print_at(w, 53, 1, "  以降は無視されます");
    window_set_colors(w, 7, -1);
}
