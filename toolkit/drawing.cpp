// Application drawing helpers (see drawing.h).
//
// Uses the LIO line and box calls of the display layer and the window
// manager's colours, cursor and text output; the hit tests read the pointer
// position kept by the input layer.
#include "toolkit/drawing.h"

#include <cstring>

#include "toolkit/display.h"
#include "toolkit/window.h"

// Draws window backgrounds, dialog frames and small buttons from filled boxes and lines, and turns
// the pointer position into a button or item number. Clearing and framing add the window's origin
// themselves and draw through lio_line, while draw_button16 hands window-relative coordinates to
// window_line. Parts are laid from back to front, so the order of calls decides which colour stays
// visible. Clearing or framing ends by setting the text colours that later output in the window
// will use.
void clear_window(Window* w, int colour, int fg) {
    lio_line(w->x, w->y, w->x + w->width - 1, w->y + w->height - 1, colour, LIO_KIND_FILL, 0, 0, 0, nullptr);
    window_set_colors(w, fg, colour);
}

void clear_window_white(Window* w) { clear_window(w, COLOUR_WHITE, COLOUR_BLACK); }

namespace {

void fill(int x1, int y1, int x2, int y2, int colour) {
    lio_line(x1, y1, x2, y2, colour, LIO_KIND_FILL, 0, 0, 0, nullptr);
}

void line(int x1, int y1, int x2, int y2, int colour) {
    lio_line(x1, y1, x2, y2, colour, LIO_KIND_LINE, 0, 0, 0, nullptr);
}

// Centres the title in whole cells, leaving out the shadow and stepping one cell back for the
// leading space: 40 columns, shadow 8 and 9 letters give (40 - 1 - 9) / 2 - 1 = 14. The title
// needs len <= cols - s / 8 - 2 to stay inside.
void draw_title(Window* w, const char* title, int title_fg) {
    int x0 = w->x, y0 = w->y, x1 = x0 + w->width - 1, s = w->shadow;
    int len = static_cast<int>(std::strlen(title));
    int y = y0 + (w->title_h - 16) / 2;
    w->cur_x = static_cast<int16_t>(x0 + w->cell_w * ((w->cols - s / 8 - len) / 2 - 1));
    w->cur_y = static_cast<int16_t>(y);
    // The band goes down first, because the title cells are written over it.
    fill(x0 + 4, y, x1 - s - 4, y + 14, COLOUR_GREY);
    window_set_colors(w, title_fg, COLOUR_FACE);
    window_put_char(w, ' ');
    window_put_string(w, title);
    window_put_char(w, ' ');
}

}  // namespace

void draw_frame(Window* w, const char* title, int body, int edge, int title_fg, int shadow_colour) {
    int x0 = w->x, y0 = w->y, x1 = x0 + w->width - 1, y1 = y0 + w->height - 1;
    int s = w->shadow, th = w->title_h;
    if (s != 0) {
        fill(x0, y0, x1 - s, y1 - s, COLOUR_FACE);
        // Both strips start s pixels in, so the corners at top right and bottom left keep what was
        // behind the window.
        fill(x0 + s, y1 - s + 1, x1, y1, shadow_colour);
        fill(x1 - s + 1, y0 + s, x1, y1, shadow_colour);
    } else {
        fill(x0, y0, x1, y1, COLOUR_FACE);
    }
    draw_title(w, title, title_fg);
    lio_line(x0, y0, x1 - s, y1 - s, COLOUR_BLACK, LIO_KIND_BOX, 0, 0, 0, nullptr);
    // White covers the top and left of the black box, leaving black on the right and bottom for a
    // raised look.
    line(x0, y0, x1 - s, y0, COLOUR_WHITE);
    line(x0, y0, x0, y1 - s, COLOUR_WHITE);

    // Either way two plain face columns remain right of the body: up to the black edge with a
    // shadow, up to the grey line without.
    int si = s != 0 ? s - 1 : 0;
    int right = x1 - si - 4, bottom = y1 - si - 4, top = y0 + th - 1;
    fill(x0 + 4, top, right, bottom, body);
    if (body == COLOUR_BLACK) {
        line(right, top, right, bottom, edge);
        line(x0 + 4, bottom, right, bottom, edge);
    } else {
        line(x0 + 4, top, right - 1, top, edge);
        line(x0 + 4, top, x0 + 4, bottom, edge);
    }
    if (s == 0) {
        line(x0 + 1, y1 - 1, x1 - 1, y1 - 1, COLOUR_GREY);
        line(x1 - 1, y0 + 1, x1 - 1, y1 - 2, COLOUR_GREY);
    }
    // draw_title left its own colours set, so the body's are set last.
    window_set_colors(w, edge, body);
}

void draw_light_frame(Window* w, const char* title) {
    draw_frame(w, title, COLOUR_WHITE, COLOUR_BLACK, COLOUR_TITLE_TEXT, COLOUR_BLACK);
}

void draw_dark_frame(Window* w, const char* title) {
    draw_frame(w, title, COLOUR_BLACK, COLOUR_WHITE, COLOUR_TITLE_TEXT, COLOUR_BLACK);
}

void draw_button16(Window* w, int x, int y, int pressed) {
    int face = pressed ? COLOUR_GREY : COLOUR_FACE;
    int light = pressed ? COLOUR_BLACK : COLOUR_WHITE;
    int shade = pressed ? COLOUR_FACE : COLOUR_GREY;
    window_line(w, x, y, x + 15, y + 15, COLOUR_BLACK, LIO_KIND_FILL, 1, face, 0, nullptr);
    window_line(w, x + 1, y + 1, x + 14, y + 14, light, LIO_KIND_BOX, 0, 0, 0, nullptr);
    // Shade overwrites the bottom and right of the light ring, so it must follow it.
    window_line(w, x + 2, y + 14, x + 13, y + 14, shade, LIO_KIND_LINE, 0, 0, 0, nullptr);
    window_line(w, x + 14, y + 2, x + 14, y + 14, shade, LIO_KIND_LINE, 0, 0, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Hit tests

int hit_button_row(Window* w, int col, int row, int count) {
    int dx = mouse_x - w->x, dy = mouse_y - w->y;
    // With col 2 and count 3 the row spans 16 to 208; dx 80 is button 1, and dx 208 passes the
    // range check but matches no button.
    int left = 8 * col, right = left + 64 * count, top = 16 * row + 16, bottom = top + 16;
    if (dx < left || dx > right || dy < top || dy > bottom) return -1;
    for (int i = 0; i < count; ++i)
        if (dx < left + 64 * (i + 1)) return i;
    return -1;
}

int hit_field_table(Window* w, const HotArea* items, int width) {
    int dx = mouse_x - w->x, dy = mouse_y - w->y;
    for (int k = 0; items[k].col != 0; ++k) {
        int left = 8 * items[k].col;
        int right = left + 8 * (width != 0 ? width : items[k].width);
        int top = 16 * items[k].row + 16, bottom = top + 16;
        // Both edges count, so touching items share a pixel column and the earlier entry wins.
        if (dx >= left && dx <= right && dy >= top && dy <= bottom) return k + 1;
    }
    return 0;
}
