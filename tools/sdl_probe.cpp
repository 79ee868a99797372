// A small program for the real-window smoke test and the idle measurement:
// starts the toolkit on the selected backend, paints the desktop and one
// framed window with half-width, katakana and kanji text, then waits for
// events (no text cursor, so that the screen stays still), writing each event code and the pointer
// position as a line on standard output, until ESC (exit status 0).
#include <cstdio>

#include "toolkit/display.h"
#include "toolkit/input.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

int main() {
    toolkit_start(8, 16, 4);
    fill_tile(0, 0, SCREEN_W - 1, 383, DESKTOP_TILE_WORDS, desktop_tile.data());
    Window* w = window_open_dialog(-1, -1, 34, 3);
    if (w == nullptr) {
        toolkit_stop();
        return 1;
    }
    window_line(w, 0, 0, w->width - 9, w->height - 9, 0, LIO_KIND_FILL, 1, 7, 0, nullptr);
    window_set_colors(w, 0, 7);
    window_set_cursor(w, 1, 0);
    window_put_string(w, "ORNEKA probe: ｶﾀｶﾅ 名刺管理");
    window_set_cursor(w, 1, 2);
    for (;;) {
        EventCode ev = event_wait(w, 0);
        std::printf("event %d at %d,%d\n", ev, mouse_x, mouse_y);
        std::fflush(stdout);
        if (ev == KEY_ESC) break;
    }
    toolkit_stop();
    return 0;
}
