// The detail and deletion views. They reuse the entry form's labels and
// field positions, read the card through the engine, remove it through the
// engine, and hand numbers to the dialler. Ctrl+C on the detail view puts
// the card on the desktop's clipboard as text.
#include "cards/card_detail.h"

#include "app/app_state.h"
#include "cards/card_copy.h"
#include "cards/card_form.h"
#include "cards/dialogs.h"
#include "dial/dialler.h"
#include "toolkit/drawing.h"
#include "toolkit/window.h"

const HotArea dial_areas[6] = {
    {11, 13, 15, 0}, {34, 13, 15, 0}, {11, 14, 15, 0}, {34, 14, 15, 0}, {11, 15, 15, 0}, {0, 0, 0, 0},
};

const LabelSet detail_labels = {" 代表 ", "ﾎﾟｹﾍﾞﾙ", "その他", " 個人 ", "ＦＡＸ",
                                nullptr,  nullptr,  nullptr,  nullptr,  " 終了 "};

namespace {

// Field dialled for each click area and for f-1 ... f-5.
constexpr int DIAL_FIELDS[5] = {CF_TEL_MAIN, CF_TEL_PAGER, CF_TEL_OTHER, CF_TEL_PERSONAL, CF_FAX};
constexpr int FRAME_DARK_GREY = 8;

// The card at ordinal, read into card_buffer and copied into local.
void read_card(int32_t ordinal, CardRecord* local) {
    tbl_go_position(card_table, ordinal);
    tbl_read(card_table, card_bytes(card_buffer), sizeof card_buffer);
    record_terminate(card_buffer);
    record_copy(*local, card_buffer);
}

// Index 0 ... 4 of the number a key or a click chose, -1 for none.
int dial_choice(EventCode ev) {
    if (ev >= EV_F1 && ev <= EV_F5) return ev - EV_F1;
    if (ev == EV_LEFT_PRESS && hot_current_table != nullptr && hot_current_table->areas == dial_areas)
        return hot_current;
    return -1;
}

void dial_field(Window* w, const CardRecord* local, int field) {
    char number[FORM_EDIT_SIZE] = {};
    field_get(local, number, field);
    if (number[0] == '\0') {
        console_beep();
        return;
    }
    dial_number(w, field, number);
    set_fkey_labels(&detail_labels);
}

}  // namespace

int card_detail(int32_t ordinal) {
    Window* w = open_card_window("データ詳細", CARD_FRAME_LIGHT);
    if (w == nullptr) return 0;
    set_fkey_labels(&detail_labels);
    hot_register(w, dial_areas, 1);
    CardRecord local;
    read_card(ordinal, &local);
    form_show_all(w, &local);
    draw_boxes(w, form_boxes, FRAME_DARK_GREY);

    for (;;) {
        show_line_status(w);
        const EventCode ev = window_wait(w);
        if (ev == KEY_RETURN || ev == KEY_ESC || ev == EV_F10 || ev == EV_RIGHT_PRESS) break;
        const int choice = dial_choice(ev);
        if (choice >= 0) {
            dial_field(w, &local, DIAL_FIELDS[choice]);
        } else if (ev == EV_LEFT_PRESS) {
            break;  // a click beside the numbers closes the view
        } else if (ev == KEY_COPY) {
            console_copy_out(card_copy_text(local).c_str());
        } else {
            console_beep();
        }
    }
    hot_unregister(dial_areas);
    cascade_close(w);
    return 1;
}

int card_delete(int32_t ordinal) {
    set_fkey_labels(&no_labels);
    if (card_count == 0) return 0;
    Window* w = open_card_window("データ削除", CARD_FRAME_LIGHT);
    if (w == nullptr) return 0;
    CardRecord local;
    read_card(ordinal, &local);
    form_show_all(w, &local);

    int removed = 0;
    if (message_box_at(320, 210, "!", "選択表示中のデータを削除します", MB_CANCEL + MB_OK) == MB_OK) {
        tbl_remove(card_table);
        tbl_flush(card_table);
        removed = 1;
    }
    cascade_close(w);
    return removed;
}
