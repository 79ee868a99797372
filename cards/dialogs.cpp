// The shared dialogs (see dialogs.h).
//
// Uses the toolkit (windows, text output, highlights, labels, frames, hit
// tests, the event wait, the bell) and the configuration reader.
#include "cards/dialogs.h"

#include <algorithm>
#include <cstring>

#include "app/config.h"
#include "toolkit/drawing.h"
#include "toolkit/window.h"

// Asks the user for one choice in a window and reports it through the return value, with 0 meaning
// that nothing was chosen. The message box runs its own event loop over a row of buttons, while
// pick_list and input_assist share run_list and differ in how they draw the items and turn a click
// into an item number. Items count from 1, which leaves 0 free for a miss or a cancel.
// Function-key labels are set after the window opens and stay set, so a caller that needs others
// must set them again.
const LabelSet no_labels = {};
const LabelSet dialog_labels = {nullptr, nullptr, nullptr, nullptr,  nullptr,
                                nullptr, nullptr, nullptr, " 確定 ", "取消し"};

namespace {

constexpr EventCode EV_CONFIRM_KEY = EV_F9;
constexpr EventCode EV_CANCEL_KEY = EV_F10;
constexpr int HIGHLIGHT_MASK = 6;
constexpr int BUTTON_LABEL_WIDTH = 6;

struct ButtonSpec {
    int value;
    const char* label;
};
constexpr ButtonSpec BUTTONS[MB_BUTTON_KINDS] = {
    {MB_RETRY, "再試行"}, {MB_ABORT, "中  止"}, {MB_CANCEL, "取  消"},
    {MB_YES, "は  い"},   {MB_NO, "いいえ"},    {MB_OK, "了  解"},
};

int message_width(const char* title, const char* text) {
    // Lengths are strlen bytes, with a floor of 20 and 8 added: a 10-byte title and a 30-byte text
    // give 38.
    int longest = std::max({20, static_cast<int>(std::strlen(title)), static_cast<int>(std::strlen(text))});
    return longest + 8;
}

void draw_buttons(Window* win, const ButtonSpec* const* shown, int n, int selected) {
    window_set_cursor(win, 4, 3);
    for (int k = 0; k < n; ++k) {
        window_put_string(win, shown[k]->label);
        window_put_string(win, "  ");
    }
    // A label of six columns and two blanks make a pitch of eight, so the third button (selected
    // 2) is inverted from column 20.
    if (n > 0) invert_cells(win, 8 * selected + 4, 3, BUTTON_LABEL_WIDTH, HIGHLIGHT_MASK);
}

// The highlight of a list dialog: kept on exactly one row.
struct ListHighlight {
    Window* win;
    int width;
    int row = 0;  // 0: nothing highlighted
    void move_to(int n) {
        // Inverting a row twice restores it. The old row is cleared that way, and a call for the
        // row already lit must do nothing or it would go dark.
        if (row == n) return;
        if (row != 0) invert_cells(win, 0, row, width, HIGHLIGHT_MASK);
        invert_cells(win, 0, n, width, HIGHLIGHT_MASK);
        row = n;
    }
};

enum class ListStep { stay, confirm, cancel };

// The keys common to the list dialogs: RETURN/f-9 confirm; ESC, f-10 and the
// right button cancel; up and down move without wrapping. Other events are
// left to the caller (stay with `handled` false).
ListStep list_key(EventCode ev, int* n, int count, bool* handled) {
    *handled = true;
    switch (ev) {
    case KEY_RETURN:
    case EV_CONFIRM_KEY: return ListStep::confirm;
    case KEY_ESC:
    case EV_CANCEL_KEY:
    case EV_RIGHT_PRESS: return ListStep::cancel;
    // The item stays within 1 ... count: with three items, up on 1 stays at 1 and down on 3 stays
    // at 3.
    case KEY_UP: *n = std::max(1, *n - 1); return ListStep::stay;
    case KEY_DOWN: *n = std::min(count, *n + 1); return ListStep::stay;
    default: *handled = false; return ListStep::stay;
    }
}

// Runs a list dialog's loop; `hit` gives the 1-based item under the pointer
// (0 for none). Returns the item chosen or 0.
template <typename Hit>
int run_list(Window* win, int width, int count, Hit hit) {
    ListHighlight highlight{win, width};
    // count must be at least 1: the first item starts highlighted, and RETURN gives it back
    // without checking that it exists.
    int n = 1;
    for (;;) {
        highlight.move_to(n);
        EventCode ev = window_wait(win);
        bool handled;
        ListStep step = list_key(ev, &n, count, &handled);
        if (!handled && ev == EV_LEFT_PRESS) {
            // A click on another item only moves the highlight; a click on the highlighted one
            // confirms it.
            int k = hit();
            if (k == 0)
                console_beep();
            else if (k == n)
                step = ListStep::confirm;
            else
                n = k;
        } else if (!handled) {
            console_beep();
        }
        if (step == ListStep::confirm) return n;
        if (step == ListStep::cancel) return 0;
    }
}

struct AssistSpec {
    int field;
    int section;
    int width;
    int x;
};
constexpr AssistSpec ASSISTS[] = {
    {3, CFG_DEPARTMENT, 10, 400},  // 部署名
    {4, CFG_POSITION, 20, 100},    // 役職
    {5, CFG_OCCUPATION, 18, 400},  // 職種
};
constexpr int ASSIST_Y = 50;
constexpr int ASSIST_FIRST_ROW_DY = 36;  // title band and row 0 above the first entry

}  // namespace

int message_box_at(int x, int y, const char* title, const char* text, int buttons) {
    Window* win = window_open_dialog(x, y, message_width(title, text), 5);
    if (win == nullptr) return 0;
    draw_light_frame(win, title);
    set_fkey_labels(&no_labels);
    print_at(win, 1, 1, text);

    const ButtonSpec* shown[MB_BUTTON_KINDS];
    int n = 0;
    // Buttons appear in table order: MB_YES + MB_NO (24) gives shown[0] = yes and shown[1] = no.
    // Bits outside the table are ignored.
    for (const ButtonSpec& b : BUTTONS)
        if (buttons & b.value) shown[n++] = &b;
    int selected = 0;
    int value = 0;
    for (bool done = false; !done;) {
        draw_buttons(win, shown, n, selected);
        EventCode ev = window_wait(win);
        switch (ev) {
        case KEY_RETURN:
            // Without buttons shown[] holds nothing, so RETURN must not index it; the box then
            // closes with 0.
            value = n > 0 ? shown[selected]->value : 0;
            done = true;
            break;
        case KEY_ESC: done = true; break;
        case KEY_RIGHT:
            if (selected < n - 1) ++selected;
            break;
        case KEY_LEFT:
            if (selected > 0) --selected;
            break;
        case EV_LEFT_PRESS: {
            // The column and row must match those in draw_buttons, or clicks would pick the wrong
            // button.
            int m = hit_button_row(win, 4, 3, n);
            if (m == -1) {
                console_beep();
            } else if (m == selected) {
                value = shown[selected]->value;
                done = true;
            } else {
                selected = m;
            }
            break;
        }
        default: break;
        }
    }
    window_close(win);
    return value;
}

int message_box(const char* title, const char* text, int buttons) {
    // Half the width, at 8 pixels a cell, is taken from the middle at 320: a width of 28 gives 320
    // - 112 = 208. From a width of 82 on the difference is negative, and the box starts at the
    // left edge.
    int x = std::max(0, 320 - (message_width(title, text) / 2) * 8);
    return message_box_at(x, 100, title, text, buttons);
}

int pick_list(const PickList& list) {
    Window* win = window_open_dialog(220, 100, list.cols, list.rows);
    if (win == nullptr) return 0;
    draw_light_frame(win, list.title);
    print_table(win, list.items);
    set_fkey_labels(&dialog_labels);
    int n =
        run_list(win, list.width, list.count, [&] { return hit_field_table(win, list.areas, list.width); });
    if (n != 0 && list.act != nullptr) list.act(n);
    window_close(win);
    return n;
}

int select_layout(int* kind) {
    static constexpr TextItem items[] = {
        {0, 1, "個人別　住所録"}, {0, 2, "会社別　住所録"}, {0, 3, "ア ド レ ス 帳"},
        {0, 4, "タ ッ ク 印 刷"}, {0, 0, nullptr},
    };
    static constexpr HotArea areas[] = {
        {1, 1, 14, 0}, {1, 2, 14, 0}, {1, 3, 14, 0}, {1, 4, 14, 0}, {0, 0, 0, 0},
    };
    const PickList list{"レイアウト種別選択", 20, 6, 18, items, 4, areas};
    int n = pick_list(list);
    // Items run from 1 and the kinds from 0, so item 3 becomes LAYOUT_ADDRESS_BOOK (2).
    if (n == 0) return 0;
    *kind = n - 1;
    return 1;
}

int input_assist(int field, char* buffer) {
    const AssistSpec* spec = nullptr;
    for (const AssistSpec& a : ASSISTS)
        if (a.field == field) spec = &a;
    if (spec == nullptr) return 0;

    ConfigSlots slots{};
    int count = read_list_section(spec->section, slots, spec->width);
    if (count == 0) return 0;
    Window* win = window_open_dialog(spec->x, ASSIST_Y, 22, 17);
    if (win == nullptr) return 0;
    draw_light_frame(win, "入 力 補 助");
    set_fkey_labels(&dialog_labels);
    // Entry i goes to row i + 1, the row run_list highlights for that item; the first empty slot
    // ends the drawing.
    for (int i = 0; i < count && slots[static_cast<size_t>(i)][0] != '\0'; ++i)
        print_format_at(win, 0, i + 1, "%.20s", slots[static_cast<size_t>(i)].data());

    int width = spec->width;
    // Measured from the position asked for, not the one the window was
    // rounded to (x 100 opens at 96).
    auto hit = [&] {
        int dx = mouse_x - spec->x;
        int dy = mouse_y - ASSIST_Y - ASSIST_FIRST_ROW_DY;
        // A click at y 104 gives dy = 104 - 50 - 36 = 18 and item 18 / 16 + 1 = 2. The limit of
        // 240 allows item 16 at most, and an item past count is a miss.
        if (dx < 0 || dx > 8 * width || dy < 0 || dy > 240) return 0;
        int k = dy / 16 + 1;
        return k > count ? 0 : k;
    };
    int n = run_list(win, width, count, hit);
    window_close(win);
    if (n == 0) return 0;
    const auto& chosen = slots[static_cast<size_t>(n - 1)];
    // The slots are local, so the entry outlives the window. The copy includes the NUL, so buffer
    // needs one byte more than the text.
    std::memcpy(buffer, chosen.data(), std::strlen(chosen.data()) + 1);
    return 1;
}
