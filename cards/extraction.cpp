// Extraction conditions: the state choice and the condition form, which is
// the entry form's window and field loop over the conditions; the choice
// attaches the filter (extraction_filter.h) or takes it off.
#include "cards/extraction.h"

#include "app/app_state.h"
#include "cards/card_form.h"
#include "cards/dialogs.h"
#include "cards/extraction_filter.h"
#include "engine/engine.h"

const TextItem extraction_items[4] = {
    {0, 1, "抽出条件設定"},
    {0, 2, "抽出条件設定解除"},
    {0, 3, "抽出条件データクリア"},
    {0, 0, nullptr},
};

const HotArea extraction_areas[4] = {{1, 1, 12, 0}, {1, 2, 16, 0}, {1, 3, 20, 0}, {0, 0, 0, 0}};

int condition_form() {
    Window* w = open_card_window("抽出条件入力", CARD_FRAME_DARK);
    if (w == nullptr) return 0;
    CardRecord local;
    record_clear(local);
    record_copy(local, conditions);
    return form_run(w, &local, FORM_REDRAW_ALL, &conditions);
}

void conditions_clear() { record_clear(conditions); }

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
            extraction_set(card_table);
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
