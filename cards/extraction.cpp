// Extraction conditions: the state choice, the condition form and the
// filter. The form reuses the entry form's layout and field helpers; the
// filter reads the candidate card through the engine.
#include "cards/extraction.h"

#include <cstring>

#include "app/app_state.h"
#include "cards/card_form.h"
#include "cards/dialogs.h"
#include "engine/engine.h"
#include "toolkit/drawing.h"
#include "toolkit/window.h"

const TextItem extraction_items[4] = {
    {0, 1, "抽出条件設定"},
    {0, 2, "抽出条件設定解除"},
    {0, 3, "抽出条件データクリア"},
    {0, 0, nullptr},
};

const HotArea extraction_areas[4] = {{1, 1, 12, 0}, {1, 2, 16, 0}, {1, 3, 20, 0}, {0, 0, 0, 0}};

namespace {

constexpr int FIELD_LAST = FORM_FIELDS - 1;
constexpr int FRAME_GREY = 15;

// A field's text up to its NUL, never beyond its text length.
std::string_view field_view(const CardRecord& record, int f) {
    const CardField field = static_cast<CardField>(f);
    return {card_field(record, field), card_field_size(record, field)};
}

// One pass of the condition form's field loop on field f; returns 1 or 0
// when the form ends, -1 while it runs.
int condition_step(Window* w, CardRecord* local, int* f) {
    form_show_all(w, local);
    draw_boxes(w, form_boxes, FRAME_GREY);
    char edit[FORM_EDIT_SIZE] = {};
    field_get(local, edit, *f);
    const FormLayout& at = form_layout[*f];
    const EventCode ev = edit_field(w, edit, at.col, at.row, at.length, at.flags);
    trim_spaces(edit);
    switch (ev) {
    case KEY_RETURN:
        if (field_store(local, edit, *f)) {
            if (*f < FIELD_LAST) *f += 1;
        } else {
            field_clear_cells(w, *f);
            set_fkey_labels(&form_key_labels);
        }
        return -1;
    case KEY_UP:
        field_clear_cells(w, *f);
        *f = *f == 0 ? FIELD_LAST : *f - 1;
        return -1;
    case KEY_DOWN:
        field_clear_cells(w, *f);
        *f = *f == FIELD_LAST ? 0 : *f + 1;
        return -1;
    case EV_FKEY + 0:
        if (input_assist(*f, edit) == 1) {
            field_store(local, edit, *f);
            field_clear_cells(w, *f);
        }
        set_fkey_labels(&form_key_labels);
        return -1;
    case EV_FKEY + 8:
        record_clear(conditions);
        record_copy(conditions, *local);
        return 1;
    case EV_FKEY + 9: return 0;
    case EV_LEFT_PRESS: {
        const int h = form_clicked_field();
        if (h >= 0 && h <= FIELD_LAST) {
            field_clear_cells(w, *f);
            *f = h;
        } else {
            beep();
        }
        return -1;
    }
    default: beep(); return -1;
    }
}

}  // namespace

int condition_form() {
    Window* w = cascade_open_card_window();
    if (w == nullptr) return 0;
    draw_dark_frame(w, "抽出条件入力");
    print_table(w, form_labels);
    set_fkey_labels(&form_key_labels);
    hot_register(w, form_areas, 1);
    CardRecord local;
    record_clear(local);
    record_copy(local, conditions);

    int f = 0;
    int result = -1;
    while (result < 0) result = condition_step(w, &local, &f);
    hot_unregister(form_areas);
    cascade_close(w);
    return result;
}

void conditions_clear() { record_clear(conditions); }

bool condition_holds(std::string_view condition, std::string_view text) {
    return condition.empty() || text.find(condition) != std::string_view::npos;
}

int extraction_filter(Table* table) {
    CardRecord card;
    tbl_read(table, card_bytes(card), sizeof card);
    for (int f = 0; f < FORM_FIELDS; ++f) {
        if (!condition_holds(field_view(conditions, f), field_view(card, f))) return 0;
    }
    return 1;
}

namespace {

void extraction_off() {
    tbl_set_filter(card_table, nullptr);
    extraction_active = 0;
}

}  // namespace

int extraction_menu() {
    const PickList choice{"抽出状態の選択", 22, 5, 20, extraction_items, 3, extraction_areas};
    const int item = pick_list(choice);
    switch (item) {
    case 1:
        if (condition_form() == 1) {
            tbl_set_filter(card_table, extraction_filter);
            extraction_active = 1;
        }
        return 1;
    case 2: extraction_off(); return 1;
    case 3:
        extraction_off();
        conditions_clear();
        return 1;
    default: return 0;
    }
}
