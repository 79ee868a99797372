// The card entry form: its layout tables, the field helpers, the window
// cascade and card_form. It uses the card record's field rules, the toolkit
// (windows, widgets, drawing helpers, input) and the dialogs, and reads the
// card file through the engine.
#include "cards/card_form.h"

#include <cstring>
#include <string_view>

#include "app/app_state.h"
#include "cards/dialogs.h"
#include "toolkit/drawing.h"
#include "toolkit/window.h"

// Lets the user fill in or correct one card in a window and hands the result back through
// card_buffer. The tables here are parallel: entry n of the layout, the click areas and the labels
// belongs to field n, the number also cast to CardField, so their order must change together. A
// card is copied into a local working record, form_run repeats form_step on it until the form is
// registered or cancelled, and only registering copies it out. Windows open at a shared cascade
// position that advances on opening and steps back on closing.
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

// Each area covers the label's cells, not the field's: entry 4 spans columns 36 to 41 and its
// field starts at 42. The index of the area hit is used directly as the field number, and the
// all-zero entry ends the table.
const HotArea form_areas[FORM_FIELDS + 1] = {
    {1, 1, 10, 0},   {1, 2, 10, 0},   {1, 3, 10, 0},  {1, 4, 10, 0},  {36, 4, 6, 0},  {1, 5, 10, 0},
    {1, 6, 10, 0},   {36, 6, 6, 0},   {1, 8, 10, 0},  {1, 9, 10, 0},  {1, 10, 10, 0}, {1, 13, 10, 0},
    {28, 13, 6, 0},  {51, 13, 6, 0},  {1, 14, 10, 0}, {28, 14, 6, 0}, {1, 15, 10, 0}, {1, 16, 10, 0},
    {21, 16, 10, 0}, {37, 16, 10, 0}, {1, 17, 10, 0}, {1, 18, 10, 0}, {0, 0, 0, 0},
};

// In field order, ended by the null text.
const TextItem form_labels[FORM_FIELDS + 1] = {
    {1, 1, "会社名  １"},  {1, 2, "会社名  ２"},  {1, 3, "略  称  名"},   {1, 4, "部  署  名"},
    {36, 4, "役  職"},     {1, 5, "職      種"},  {1, 6, "氏      名"},   {36, 6, "カ  ナ"},
    {1, 8, "郵便番号"},    {1, 9, "住  所  １"},  {1, 10, "住  所  ２"},  {1, 13, "代表  電話"},
    {28, 13, "ﾎﾟｹﾍﾞﾙ"},    {51, 13, "内  線"},    {1, 14, "そ  の  他"},  {28, 14, "個  人"},
    {1, 15, "Ｆ  Ａ  Ｘ"}, {1, 16, "交換  日付"}, {21, 16, "交換  時間"}, {37, 16, "交換  場所"},
    {1, 17, "交換  内容"}, {1, 18, "備      考"}, {0, 0, nullptr},
};

// An outline runs from the label's column to the field's column plus its length: field 0 starts at
// 11 and holds 40 cells, so its right edge is 51. The lines divide labels from fields. A changed
// length in form_layout needs its outline changed here too.
const BoxItem form_boxes[] = {
    {BOX_OUTLINE, 1, 1, 51, 2},    {BOX_OUTLINE, 1, 2, 51, 3},    {BOX_OUTLINE, 1, 3, 16, 4},
    {BOX_OUTLINE, 1, 4, 21, 5},    {BOX_OUTLINE, 36, 4, 62, 5},   {BOX_OUTLINE, 1, 5, 29, 6},
    {BOX_OUTLINE, 1, 6, 31, 7},    {BOX_OUTLINE, 36, 6, 72, 7},   {BOX_OUTLINE, 1, 8, 17, 9},
    {BOX_OUTLINE, 1, 9, 51, 10},   {BOX_OUTLINE, 1, 10, 51, 11},  {BOX_OUTLINE, 1, 13, 26, 14},
    {BOX_OUTLINE, 28, 13, 49, 14}, {BOX_OUTLINE, 51, 13, 72, 14}, {BOX_OUTLINE, 1, 14, 26, 15},
    {BOX_OUTLINE, 28, 14, 49, 15}, {BOX_OUTLINE, 1, 15, 26, 16},  {BOX_OUTLINE, 1, 16, 19, 17},
    {BOX_OUTLINE, 21, 16, 35, 17}, {BOX_OUTLINE, 37, 16, 67, 17}, {BOX_OUTLINE, 1, 17, 51, 18},
    {BOX_OUTLINE, 1, 18, 71, 19},  {BOX_LINE, 11, 1, 11, 7},      {BOX_LINE, 11, 8, 11, 11},
    {BOX_LINE, 11, 13, 11, 19},    {BOX_LINE, 42, 4, 42, 5},      {BOX_LINE, 42, 6, 42, 7},
    {BOX_LINE, 34, 13, 34, 15},    {BOX_LINE, 57, 13, 57, 14},    {BOX_LINE, 31, 16, 31, 17},
    {BOX_LINE, 47, 16, 47, 17},    {BOX_END, 0, 0, 0, 0},
};

// The pairs at column 40 bracket the two company rows (1 and 2) and the two address rows (9 and
// 10). Those fields start at column 11, so the marks stand 29 cells into the text.
void draw_tack_marks(Window* w) {
    constexpr int YELLOW = 6;
    window_set_colors(w, YELLOW, -1);
    print_at(w, 40, 0, "▼");
    print_at(w, 40, 3, "▲");
    print_at(w, 40, 8, "▼");
    print_at(w, 40, 11, "▲");
    print_at(w, 53, 0, "※タック印刷時▲▼印");
    print_at(w, 53, 1, "  以降は無視されます");
    // Colour 7 is put back so that the labels and fields printed later are not yellow.
    window_set_colors(w, 7, -1);
}

// ---------------------------------------------------------------------------
// Fields of a card image

void field_get(const CardRecord* record, char* buffer, int f) {
    // The buffer must hold FORM_EDIT_SIZE bytes, since that size is passed on whatever the
    // caller's array is.
    card_field_copy(buffer, FORM_EDIT_SIZE, *record, static_cast<CardField>(f));
}

int field_store(CardRecord* record, const char* text, int f) {
    // A null result means the text was accepted; otherwise it is the message to show, and the
    // caller gets 0.
    if (const char* message = card_field_store(*record, static_cast<CardField>(f), text)) {
        message_box("入力エラー", message, MB_OK);
        return 0;
    }
    return 1;
}

void field_show(Window* w, const CardRecord* record, int f) {
    char text[FORM_EDIT_SIZE];
    field_get(record, text, f);
    print_at(w, form_layout[f].col, form_layout[f].row, text);
}

void field_clear_cells(Window* w, int f) {
    // Blanks the field's full width, not just the length of its present text.
    print_spaces_at(w, form_layout[f].col, form_layout[f].row, form_layout[f].length);
}

int form_clicked_field() {
    // The hot area state is shared by all windows, so the table is compared by address before its
    // index is taken as a field number.
    if (hot_current_table == nullptr || hot_current_table->areas != form_areas) return -1;
    return hot_current;
}

void form_show_all(Window* w, const CardRecord* record) {
    print_table(w, form_labels);
    for (int f = 0; f < FORM_FIELDS; ++f) field_show(w, record, f);
}

// ---------------------------------------------------------------------------
// The window cascade

void cascade_next(int* x, int* y) {
    cascade_x += 20;
    cascade_y += 12;
    // From 0, 0 the sixteenth window stands at 320, 192; the next step would give y 204, so it
    // starts again at 20, 12.
    if (cascade_y > 200) {
        cascade_x = 20;
        cascade_y = 12;
    }
    *x = cascade_x;
    *y = cascade_y;
}

void cascade_back() {
    // Clamped at 0, so the position never turns negative; the cast is needed because the
    // subtraction yields an int.
    cascade_x = static_cast<int16_t>(cascade_x < 20 ? 0 : cascade_x - 20);
    cascade_y = static_cast<int16_t>(cascade_y < 12 ? 0 : cascade_y - 12);
}

Window* open_card_window(const char* title, int frame) {
    int x = 0, y = 0;
    cascade_next(&x, &y);
    Window* w = window_open(x, y, FORM_COLS, FORM_ROWS, 8, 16, FORM_TITLE_H, 1);
    if (w == nullptr) {
        cascade_back();  // the step is not kept for a window that never opened
        return nullptr;
    }
    if (frame == CARD_FRAME_DARK)
        draw_dark_frame(w, title);
    else
        draw_light_frame(w, title);
    print_table(w, form_labels);
    return w;
}

// Counterpart of open_card_window: each window opened there must be closed here once, or the
// shared position drifts.
void cascade_close(Window* w) {
    window_close(w);
    cascade_back();
}

// ---------------------------------------------------------------------------
// The entry form

const LabelSet form_key_labels = {"入補助", nullptr, nullptr, nullptr,  nullptr,
                                  nullptr,  nullptr, nullptr, " 登録 ", "取消し"};

namespace {

constexpr int FORM_LAST = FORM_FIELDS - 1;
constexpr int FRAME_GREY = 15;

const char* form_title(int kind) {
    switch (kind) {
    case FORM_EDIT: return "登録データ修正入力";
    case FORM_COPY: return "コピーデータ修正入力";
    default: return "新規登録データ入力";
    }
}

// The field shows its stored value again, the edit in progress discarded.
void restore_field(Window* w, const CardRecord* record, int f, const char* edit, const char* unedited) {
    // The edit was trimmed and the unedited copy was not, so stored trailing blanks can make them
    // differ; that costs only an extra clearing.
    if (std::strcmp(edit, unedited) != 0) field_clear_cells(w, f);
    field_show(w, record, f);
}

// Field f changed: shown again at once, or with every field before the next
// edit.
void show_changed(Window* w, const CardRecord* record, int f, int redraw) {
    // With FORM_REDRAW_ALL nothing is drawn here, because the next form_step begins by showing
    // every field.
    if (redraw == FORM_REDRAW_FIELD) field_show(w, record, f);
}

// The cursor leaves field f with its edit discarded.
void leave_field(Window* w, const CardRecord* record, int f, const char* edit, const char* unedited,
                 int redraw) {
    if (redraw == FORM_REDRAW_FIELD)
        restore_field(w, record, f, edit, unedited);
    else
        field_clear_cells(w, f);
}

// One pass of the field loop on field f of the working card: edits the
// field and acts on the event that ended the edit. Returns 1 (registered)
// or 0 (cancelled) when the form ends, else -1.
int form_step(Window* w, CardRecord* local, int* f, int redraw) {
    // Must precede the edit, as the helpers below leave the drawing to this line in that mode.
    if (redraw == FORM_REDRAW_ALL) form_show_all(w, local);
    draw_boxes(w, form_boxes, FRAME_GREY);
    char edit[FORM_EDIT_SIZE] = {};
    field_get(local, edit, *f);
    char unedited[FORM_EDIT_SIZE];
    // Kept so that leaving the field can tell whether the text on screen differs from the stored
    // one.
    std::memcpy(unedited, edit, sizeof edit);
    const FormLayout& at = form_layout[*f];
    const EventCode ev = edit_field(w, edit, at.col, at.row, at.length, at.flags);
    trim_spaces(edit);
    switch (ev) {
    case KEY_RETURN:
        if (field_store(local, edit, *f)) {
            show_changed(w, local, *f, redraw);
            // On the last field the cursor stays where it is; only the up and down keys wrap
            // around.
            if (*f < FORM_LAST) *f += 1;
        } else {
            field_clear_cells(w, *f);
            show_changed(w, local, *f, redraw);
            // The message box came between, so the form's own key labels are set again.
            set_fkey_labels(&form_key_labels);
        }
        return -1;
    case KEY_UP:
        leave_field(w, local, *f, edit, unedited, redraw);
        *f = *f == 0 ? FORM_LAST : *f - 1;
        return -1;
    case KEY_DOWN:
        leave_field(w, local, *f, edit, unedited, redraw);
        *f = *f == FORM_LAST ? 0 : *f + 1;
        return -1;
    case EV_F1:
        // The assist works on the edit buffer, and only a result of 1 has it stored. The field is
        // then drawn from the record, so it shows what the record holds even if the text was
        // refused.
        if (input_assist(*f, edit) == 1) {
            field_store(local, edit, *f);
            field_clear_cells(w, *f);
            show_changed(w, local, *f, redraw);
        }
        set_fkey_labels(&form_key_labels);
        return -1;
    case EV_F9: return 1;
    case EV_F10: return 0;
    case EV_LEFT_PRESS: {
        // A click on the label at columns 36 to 41 of row 4 gives 4 and moves the cursor to the
        // field at column 42; a click elsewhere gives a beep.
        const int h = form_clicked_field();
        if (h >= 0 && h <= FORM_LAST) {
            leave_field(w, local, *f, edit, unedited, redraw);
            *f = h;
        } else {
            console_beep();
        }
        return -1;
    }
    default: console_beep(); return -1;
    }
}

// Cleared first, so that no field keeps the tail of a longer old text
// behind its NUL: the file then holds only the card.
void take_card(CardRecord& to, const CardRecord& from) {
    record_clear(to);
    record_copy(to, from);
}

}  // namespace

// Takes over the window and closes it on both outcomes, so callers must not use w afterwards. The
// result is written only on 1; a cancelled form leaves it as it was.
int form_run(Window* w, CardRecord* local, int redraw, CardRecord* result) {
    set_fkey_labels(&form_key_labels);
    hot_register(w, form_areas, 1);
    // In this mode the whole form is drawn once here, and later steps redraw just the field they
    // touch.
    if (redraw == FORM_REDRAW_FIELD) form_show_all(w, local);
    int f = 0;
    int done = -1;
    while (done < 0) done = form_step(w, local, &f, redraw);
    if (done == 1) take_card(*result, *local);
    // The areas were registered for this window, so they are withdrawn before it closes.
    hot_unregister(form_areas);
    cascade_close(w);
    return done;
}

int card_form_new_from(const CardRecord& start) {
    Window* w = open_card_window(form_title(FORM_NEW), CARD_FRAME_DARK);
    if (w == nullptr) return 0;
    draw_tack_marks(w);
    // This happens before start is copied, so start must not refer to card_buffer itself. After a
    // cancel card_buffer stays blank.
    record_clear(card_buffer);
    CardRecord local;
    record_clear(local);
    record_copy(local, start);
    return form_run(w, &local, FORM_REDRAW_FIELD, &card_buffer);
}

// The ordinal is used only when kind is not FORM_NEW. Editing and copying differ here just in the
// title; the form itself writes nothing to the table, so the caller acts on the 1 and on
// card_buffer. A 0 means cancelled or no window.
int card_form(int32_t ordinal, int kind) {
    Window* w = open_card_window(form_title(kind), CARD_FRAME_DARK);
    if (w == nullptr) return 0;
    draw_tack_marks(w);
    if (kind == FORM_NEW) {
        record_clear(card_buffer);
    } else {
        tbl_go_position(card_table, ordinal);
        tbl_read(card_table, card_bytes(card_buffer), sizeof card_buffer);
        // The record comes straight from the table, so its fields are terminated before they are
        // copied as text.
        record_terminate(card_buffer);
    }
    CardRecord local;
    // Cleared before the copy for the same reason as in take_card: no leftover bytes behind a
    // shorter text.
    record_clear(local);
    record_copy(local, card_buffer);
    return form_run(w, &local, FORM_REDRAW_FIELD, &card_buffer);
}
