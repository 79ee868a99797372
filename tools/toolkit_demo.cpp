// Developer program showing the display layer and the window manager at
// work: the desktop tile, three overlapping framed windows with half-width,
// katakana and kanji text, the half-width graphic symbols and the ruled-line
// pieces, hot areas, and the closing of a covered window.
//
//   toolkit_demo [SHOT.png [DUMP.txt]]
//
// With a file name it runs headless (unless RUFELI_VIDEO says otherwise),
// writes the screen there (and the text dump to DUMP.txt), and ends; with a
// RUFELI_SCRIPT it then waits for events, so the script can move the pointer
// over the hot areas and take its own shots. ESC ends the wait.
#include <cstdio>
#include <cstdlib>

#include "toolkit/display.h"
#include "toolkit/input.h"
#include "toolkit/png.h"
#include "toolkit/settings.h"
#include "toolkit/text_dump.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

namespace {

// A plain dialog look: light-grey frame, grey title band, white body, black
// outline and shadow.
void draw_frame(Window* w, const char* title) {
    int s = w->shadow, right = w->width - s - 1, bottom = w->height - s - 1;
    window_line(w, 0, 0, right, bottom, 0, LIO_KIND_FILL, 1, 15, 0, nullptr);
    window_line(w, 4, 2, right - 4, 17, 8, LIO_KIND_FILL, 0, 0, 0, nullptr);
    window_line(w, 4, w->title_h, right - 4, bottom - 4, 0, LIO_KIND_FILL, 1, 7, 0, nullptr);
    if (s > 0) {
        window_line(w, right + 1, s, right + s, bottom + s, 0, LIO_KIND_FILL, 0, 0, 0, nullptr);
        window_line(w, s, bottom + 1, right + s, bottom + s, 0, LIO_KIND_FILL, 0, 0, 0, nullptr);
    }
    // Title text sits in the band, two pixels below the frame top.
    window_set_colors(w, 15, 8);
    w->cur_x = static_cast<int16_t>(w->x + 16);
    w->cur_y = static_cast<int16_t>(w->y + 2);
    window_put_string(w, title);
    window_set_colors(w, 0, 7);
}

void text_at(Window* w, int col, int row, const char* text) {
    window_set_cursor(w, col, row);
    window_put_string(w, text);
}

Window* open_framed(int x, int y, int cols, int rows, const char* title) {
    Window* w = window_open_dialog(x, y, cols, rows);
    if (w != nullptr) draw_frame(w, title);
    return w;
}

// Every half-width graphic symbol, 80h-9Fh and E0h-FCh. These codes are
// Shift-JIS lead bytes, so they are drawn as glyphs, not written as text.
void show_symbols(Window* w, int row) {
    window_set_cursor(w, 1, row);
    draw_fg = w->fg;
    draw_bg = w->bg;
    for (int i = 0; i < 32; ++i) render_glyph(w->cur_x + 8 * i, w->cur_y, 0x80 + i);
    for (int i = 0; i < 29; ++i) render_glyph(w->cur_x + 8 * i, w->cur_y + 16, 0xE0 + i);
}

// A small ruled table of the kind the address books print.
void show_ruled_table(Window* w, int row) {
    text_at(w, 1, row + 0, "\x86\xB1\x86\xA3\x86\xA3\x86\xD1\x86\xA3\x86\xA3\x86\xA3\x86\xB5");
    text_at(w, 1, row + 1, "\x86\xA5名前\x86\xA4住所  \x86\xA5");
    text_at(w, 1, row + 2, "\x86\xC2\x86\xA2\x86\xA2\x86\xDE\x86\xA2\x86\xA2\x86\xA2\x86\xCA");
    text_at(w, 1, row + 3, "\x86\xA5山田\x86\xA4東京都\x86\xA5");
    text_at(w, 1, row + 4, "\x86\xB9\x86\xA3\x86\xA3\x86\xD9\x86\xA3\x86\xA3\x86\xA3\x86\xBD");
}

const HotArea demo_areas[] = {{1, 1, 10, 0}, {1, 2, 10, 0}, {1, 3, 10, 0}, {0, 0, 0, 0}};

}  // namespace

int main(int argc, char** argv) {
    const char* shot = argc > 1 ? argv[1] : nullptr;
    if (shot != nullptr) setenv("RUFELI_VIDEO", "headless", 0);
    toolkit_start(8, 16, 4);
    fill_tile(0, 0, SCREEN_W - 1, 383, DESKTOP_TILE_WORDS, desktop_tile.data());
    window_set_colors(&screen_window, 7, 0);
    text_at(&screen_window, 0, 0,
            " ORNEKA toolkit demo  名刺管理  ﾒｲｼ ｶﾝﾘ                                          ");

    Window* covered = open_framed(24, 40, 36, 8, "Covered window");
    if (covered != nullptr) text_at(covered, 1, 1, "This window is closed at the end.");

    Window* text = open_framed(40, 72, 40, 9, "Text");
    if (text != nullptr) {
        text_at(text, 1, 1, "Half-width: ABC abc 0123 !?#$%&");
        text_at(text, 1, 2, "Katakana:   ｱｲｳｴｵ ｶﾞｷﾞｸﾞ ﾊﾟﾋﾟﾌﾟ");
        text_at(text, 1, 3, "Kanji:      名刺管理 東京都千代田区");
        text_at(text, 1, 4, "Symbols:    ←→↑↓ ○●◎ 「」 ￥");
        show_symbols(text, 6);
        hot_register(text, demo_areas, 8);
    }

    Window* ruled = open_framed(360, 112, 30, 7, "Ruled lines");
    if (ruled != nullptr) {
        show_ruled_table(ruled, 1);
        text_at(ruled, 18, 2, "\x86\xAC list \x86\xAC");
    }
    // The first window lies under the other two; closing it keeps them whole.
    window_close(covered);

    if (shot != nullptr) {
        if (!png_write_screen(shot)) std::fprintf(stderr, "cannot write %s\n", shot);
        if (argc > 2 && !text_dump_write(argv[2])) std::fprintf(stderr, "cannot write %s\n", argv[2]);
    }
    const char* script = settings_get(SETTING_SCRIPT);
    if (shot == nullptr || (script != nullptr && *script != '\0')) {
        while (event_wait(text, 0) != KEY_ESC) {}
    }
    hot_unregister(demo_areas);
    window_close(ruled);
    window_close(text);
    toolkit_stop();
    return 0;
}
