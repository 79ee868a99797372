// Extraction conditions: the state choice, the condition form and the
// filter. The form is the entry form's window and field loop over the
// conditions; the filter tests the candidate card's stored bytes where the
// engine holds them, without copying the card.
#include "cards/extraction.h"

#include <cstring>

#include "app/app_state.h"
#include "cards/card_form.h"
#include "cards/dialogs.h"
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

// `condition` (not empty) occurs in the text at `text`, which ends at its
// first NUL or after `room` bytes. Both are at most a field long: a plain
// scan costs less than setting up the library's search, and one pass finds
// the end of the text too.
bool occurs(std::string_view condition, const char* text, size_t room) {
    const size_t m = condition.size();
    for (size_t i = 0; i + m <= room && text[i] != '\0'; ++i) {
        if (text[i] != condition[0]) continue;
        size_t j = 1;
        while (j < m && text[i + j] == condition[j]) ++j;
        if (j == m) return true;
    }
    return false;
}

// The card image `card` (CARD_RECORD_SIZE bytes) meets every condition.
bool meets_conditions(const char* card) {
    for (int f = 0; f < FORM_FIELDS; ++f) {
        const CardField field = static_cast<CardField>(f);
        if (*card_field(conditions, field) == '\0') continue;  // no condition: most fields
        const char* text = card + card_layout[size_t(f)].offset;
        if (!occurs(card_field_text(conditions, field), text, size_t(card_field_max(field)))) return false;
    }
    return true;
}

}  // namespace

bool condition_holds(std::string_view condition, std::string_view text) {
    return condition.empty() || occurs(condition, text.data(), text.size());
}

int extraction_filter(Table* table) {
    const uint8_t* stored = tbl_peek(table);
    if (stored == nullptr) return 0;
    if (tbl_reclen(table) - 1 >= CARD_RECORD_SIZE)
        return meets_conditions(reinterpret_cast<const char*>(stored));
    CardRecord card;  // a shorter record: the rest of the image is zero
    tbl_read(table, card_bytes(card), sizeof card);
    return meets_conditions(card.bytes.data());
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
            tbl_set_peek_filter(card_table, extraction_filter);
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
