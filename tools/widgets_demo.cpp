// Developer program showing the widgets, the drawing helpers and the dialogs:
// the desktop with a row of function-key labels, a light framed window with a
// shadow (text, a highlighted row, raised and sunken buttons), a dark framed
// window without one (an input field's text), then a message box with はい and
// いいえ and the layout choice. It waits for RETURN before the message box
// (which replaces the labels) and in each dialog.
//
//   RUFELI_VIDEO=headless RUFELI_SCRIPT=tools/widgets_demo.script widgets_demo
//
// The script answers the dialogs and takes the shots (`shot FILE.png`). The
// program prints the answers and ends with status 0.
#include <cstdio>

#include "cards/dialogs.h"
#include "toolkit/display.h"
#include "toolkit/drawing.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

const LabelSet demo_labels = {" 新規 ", " 修正 ", " 複写 ", " 削除 ", " 抽出 ",
                              " 印刷 ", " 電話 ", nullptr,  " 確定 ", "取消し"};

Window* light_window() {
    Window* w = window_open_dialog(40, 40, 34, 8);
    if (w == nullptr) return nullptr;
    draw_light_frame(w, "明るい枠");
    print_at(w, 1, 1, "Light frame, shadow 8 px");
    print_at(w, 1, 2, "ｶﾀｶﾅ と 漢字の行");
    print_format_at(w, 1, 3, "%-10s%5d", "count:", 15);
    print_at(w, 1, 5, "選択された行");
    invert_cells(w, 0, 5, 20, 6);
    draw_button16(w, 24, 130, 0);
    draw_button16(w, 48, 130, 1);
    return w;
}

Window* dark_window() {
    Window* w = window_open(344, 40, 34, 8, 8, 16, 20, 0);
    if (w == nullptr) return nullptr;
    draw_dark_frame(w, "暗い枠");
    print_at(w, 1, 1, "Dark frame, no shadow");
    print_at(w, 1, 3, "会社名１");
    print_bytes_at(w, 10, 3, "株式会社ルフェリ    ", 20);
    const BoxItem boxes[] = {{BOX_OUTLINE, 0, 3, 31, 4}, {BOX_LINE, 9, 3, 9, 4}, {BOX_END, 0, 0, 0, 0}};
    draw_boxes(w, boxes, 15);
    return w;
}

}  // namespace

int main() {
    toolkit_start(8, 16, 4);
    strip_colour = 0;
    fill_tile(0, 0, 639, 383, DESKTOP_TILE_WORDS, desktop_tile.data());
    set_fkey_labels(&demo_labels);
    Window* light = light_window();
    Window* dark = dark_window();
    while (event_wait(&screen_window, 0) != KEY_RETURN) {}

    int answer = message_box("確認", "このカードを削除しますか？", MB_YES + MB_NO);
    int kind = -1;
    int chosen = select_layout(&kind);

    std::printf("message box %d, layout %d (%d)\n", answer, kind, chosen);
    if (dark != nullptr) window_close(dark);
    if (light != nullptr) window_close(light);
    toolkit_stop();
    return 0;
}
