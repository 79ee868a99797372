// The main menu (see main_menu.h). Uses the window manager, input, widgets
// and drawing helpers of the toolkit.
#include "app/main_menu.h"

#include <array>

#include "toolkit/drawing.h"
#include "toolkit/input.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

const LabelSet main_menu_labels = {{
    " 一覧 ",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "IP/EXP",
    nullptr,
    nullptr,
    "MS-DOS",
    " 終了 ",
}};

namespace {

// Every key of the function-key row is listed; those without a function
// show their name only.
const TextItem menu_items[] = {
    {1, 1, "　ｆ・１　一  覧  表  示"},
    {1, 2, "　ｆ・２"},
    {1, 3, "　ｆ・３"},
    {1, 4, "　ｆ・４"},
    {1, 5, "　ｆ・５"},
    {1, 6, "　ｆ・６　ｲﾝﾎﾟｰﾄ･ｴｷｽﾎﾟｰﾄ"},
    {1, 7, "　ｆ・７"},
    {1, 8, "　ｆ・８"},
    {1, 9, "　ｆ・９　MS-DOS ｺﾏﾝﾄﾞ  "},
    {1, 10, "　ｆ・10　終　　　　　了"},
    {0, 0, nullptr},
};

// Only the item names after the key names are live.
const HotArea menu_areas[] = {
    {11, 1, 14, 0}, {11, 6, 14, 0}, {11, 9, 14, 0}, {11, 10, 14, 0}, {0, 0, 0, 0},
};
constexpr std::array<int, 4> area_choices = {MENU_CARD_LIST, MENU_EXCHANGE, MENU_DOS_SHELL, MENU_END};

int choice_for(int ev) {
    switch (ev) {
    case EV_F1: return MENU_CARD_LIST;
    case EV_F6: return MENU_EXCHANGE;
    case EV_F9:
    case KEY_CLEAR:  // HOME/CLR
        return MENU_DOS_SHELL;
    case EV_F10:
    case KEY_ESC:
    case EV_RIGHT_PRESS: return MENU_END;
    case EV_LEFT_PRESS:
        if (hot_current >= 0 && hot_current < static_cast<int>(area_choices.size()))
            return area_choices[hot_current];
        return MENU_NOTHING;
    default: return MENU_NOTHING;
    }
}

}  // namespace

int main_menu() {
    Window* w = window_open_dialog(184, 70, 35, 12);
    if (!w) return MENU_NOTHING;
    draw_light_frame(w, "メインメニュー");
    print_table(w, menu_items);
    set_fkey_labels(&main_menu_labels);
    hot_register(w, menu_areas, 1);
    int choice = MENU_NOTHING;
    while (choice == MENU_NOTHING) {
        choice = choice_for(window_wait(w));
        if (choice == MENU_NOTHING) console_beep();
    }
    hot_unregister(menu_areas);
    window_close(w);
    return choice;
}
