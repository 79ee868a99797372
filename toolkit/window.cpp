// The window manager: opening windows over the screen with their save areas
// of 16 KB blocks, closing them in any order (a covered window is taken out
// by exchanging the overlapping areas with the windows above it, so the
// screen and every other save area stay right), the hit test, the text
// cursor and colours, window_put_char with its pending lead byte, and the cell
// inversion of highlights.
//
// Save areas are ordinary memory from window_mem_alloc; this host has no
// expanded memory. Uses the planes and render_glyph of the display layer
// only.
#include "toolkit/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "toolkit/display.h"
#include "toolkit/sjis.h"

Window screen_window{};
Window* window_stack = nullptr;
Window* current_window = nullptr;
uint8_t put_char_pending = 0;

static void* heap_alloc(size_t bytes) { return std::malloc(bytes); }
void* (*window_mem_alloc)(size_t bytes) = heap_alloc;
void window_mem_free(void* p) { std::free(p); }

// ---------------------------------------------------------------------------
// Save areas

namespace {

int row_bytes(const Window* w) { return w->cols * plane_count; }

// The bytes of pixel row r (0 = the window's top) in w's save area.
uint8_t* saved_row(const Window* w, int r) {
    return w->blocks[static_cast<size_t>(r / w->lines_per_block)] +
        static_cast<size_t>(r % w->lines_per_block * row_bytes(w));
}

void window_free(Window* w) {
    if (w == nullptr) return;
    for (int k = 0; k < w->block_count; ++k) window_mem_free(w->blocks[static_cast<size_t>(k)]);
    window_mem_free(w);
}

// A record with its save area in ordinary memory; null when memory runs out.
Window* window_alloc(int x, int y, int cols, int rows, int cell_w, int cell_h, int title_h, int shadow) {
    auto* w = static_cast<Window*>(window_mem_alloc(sizeof(Window)));
    if (w == nullptr) return nullptr;
    *w = Window{};
    w->x = static_cast<int16_t>(x);
    w->y = static_cast<int16_t>(y);
    w->cell_w = static_cast<int16_t>(cell_w);
    w->cell_h = static_cast<int16_t>(cell_h);
    w->cols = static_cast<int16_t>(cols);
    w->rows = static_cast<int16_t>(rows);
    w->width = static_cast<int16_t>(cols * cell_w);
    w->height = static_cast<int16_t>(rows * cell_h + title_h + shadow + WINDOW_BOTTOM_EDGE);
    w->shadow = static_cast<int16_t>(shadow);
    w->title_h = static_cast<int16_t>(title_h);
    w->vram_offset = static_cast<int16_t>(y * PLANE_ROW_BYTES + x / 8);
    w->lines_per_block = static_cast<int16_t>(SAVE_BLOCK_BYTES / row_bytes(w));
    w->block_count = static_cast<int16_t>(w->height / w->lines_per_block + 1);
    for (int k = 0; k < w->block_count; ++k) {
        int last_rows = w->height - k * w->lines_per_block;
        size_t bytes =
            k + 1 < w->block_count ? SAVE_BLOCK_BYTES : static_cast<size_t>(last_rows * row_bytes(w));
        w->blocks[static_cast<size_t>(k)] =
            static_cast<uint8_t*>(window_mem_alloc(std::max<size_t>(bytes, 1)));
        if (w->blocks[static_cast<size_t>(k)] == nullptr) {
            w->block_count = static_cast<int16_t>(k);
            window_free(w);
            return nullptr;
        }
    }
    return w;
}

void window_push(Window* w) {
    w->next = window_stack;
    window_stack = w;
}

Window* window_pop() {
    Window* w = window_stack;
    if (w != nullptr) window_stack = w->next;
    return w;
}

// Half-open pixel rectangle.
struct Rect {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Body, right strip and bottom strip: the rectangle without the two corner
// squares of the shadow, which the frames never paint.
std::array<Rect, 3> footprint(const Window* w) {
    int x = w->x, y = w->y, s = w->shadow, r = w->x + w->width, b = w->y + w->height;
    return {Rect{x, y, r - s, b - s}, Rect{r - s, y + s, r, b}, Rect{x + s, b - s, r, b}};
}

// The three-way exchange at every position of `area` not yet done: u's save
// area takes what lay under w, w's takes what the screen shows (c), c takes
// w's own pixels (what u had saved).
void exchange_overlap(const Window* w, const Window* c, const Window* u, const Rect& area, uint8_t* done) {
    int first_col = w->x / 8;
    for (int py = area.y0; py < area.y1; ++py) {
        int wr = py - w->y, ur = py - u->y;
        uint8_t *ws = saved_row(w, wr), *cs = saved_row(c, wr), *us = saved_row(u, ur);
        for (int bc = area.x0 / 8; bc < area.x1 / 8; ++bc) {
            uint8_t& flag = done[wr * w->cols + (bc - first_col)];
            if (flag) continue;
            for (int i = 0; i < plane_count; ++i) {
                size_t wi = static_cast<size_t>(i * w->cols + bc - first_col);
                size_t ui = static_cast<size_t>(i * u->cols + bc - u->x / 8);
                uint8_t t = us[ui];
                us[ui] = ws[wi];
                ws[wi] = cs[wi];
                cs[wi] = t;
            }
            flag = 1;
        }
    }
}

// Takes covered window w out of the stack; returns the copy of what the
// screen shows in w's rectangle, null (nothing changed) when memory runs out.
Window* window_detach(Window* w) {
    size_t flags = static_cast<size_t>(w->height) * static_cast<size_t>(w->cols);
    auto* done = static_cast<uint8_t*>(window_mem_alloc(flags));
    if (done == nullptr) return nullptr;
    std::memset(done, 0, flags);
    Window* c = window_alloc(w->x, w->y, w->cols, w->rows, w->cell_w, w->cell_h, w->title_h, w->shadow);
    if (c == nullptr) {
        window_mem_free(done);
        return nullptr;
    }
    window_save_under(c);
    // Popped windows are chained through their own next fields, so the one
    // directly above w comes first when they are pushed back.
    Window* popped = nullptr;
    for (Window* u = window_pop(); u != w; u = window_pop()) {
        if (u == nullptr) {  // w was not on the stack: put everything back
            while (popped != nullptr) {
                Window* below = popped->next;
                window_push(popped);
                popped = below;
            }
            window_free(c);
            window_mem_free(done);
            return nullptr;
        }
        u->next = popped;
        popped = u;
    }
    auto wf = footprint(w);
    while (popped != nullptr) {
        Window* u = popped;
        popped = u->next;
        for (const Rect& a : wf)
            for (const Rect& b : footprint(u)) {
                Rect overlap = intersect(a, b);
                if (!overlap.empty()) exchange_overlap(w, c, u, overlap, done);
            }
        window_push(u);
    }
    window_mem_free(done);
    return c;
}

}  // namespace

void window_save_under(Window* w) {
    for (int r = 0; r < w->height; ++r) {
        uint8_t* dst = saved_row(w, r);
        for (int i = 0; i < plane_count; ++i)
            std::memcpy(dst + i * w->cols, plane_bytes(i) + w->vram_offset + r * PLANE_ROW_BYTES,
                        static_cast<size_t>(w->cols));
    }
}

void window_restore_under(Window* w) {
    int sb = w->shadow / 8;
    for (int r = 0; r < w->height; ++r) {
        // The top-right and bottom-left corner squares are left alone.
        int skip_left = r >= w->height - w->shadow ? sb : 0;
        int skip_right = r < w->shadow ? sb : 0;
        const uint8_t* src = saved_row(w, r);
        for (int i = 0; i < plane_count; ++i)
            std::memcpy(plane_bytes(i) + w->vram_offset + r * PLANE_ROW_BYTES + skip_left,
                        src + i * w->cols + skip_left, static_cast<size_t>(w->cols - skip_left - skip_right));
    }
}

// ---------------------------------------------------------------------------
// Opening and closing

Window* window_open(int x, int y, int cols, int rows, int cell_w, int cell_h, int title_h, int shadowed) {
    int s = shadowed ? 8 : 0;
    if (s != 0) cols += 1;
    if (cols <= 0 || rows < 0 || cell_w <= 0 || cell_h <= 0 || title_h < 0) return nullptr;
    // A window larger than the screen cannot be placed on it.
    const int height = title_h + s + rows * cell_h + WINDOW_BOTTOM_EDGE;
    if (cols * cell_w > SCREEN_W || height > SCREEN_H) return nullptr;
    if (x < 0) x = (SCREEN_W - cols * cell_w) / 2;
    if (y < 0) y = (DESKTOP_H - rows * cell_h) / 2;  // centred over the desktop
    if (x + cols * cell_w > SCREEN_W) x = SCREEN_W - cols * cell_w;
    if (y + height > SCREEN_H) y = SCREEN_H - height;
    x &= ~7;
    Window* w = window_alloc(x, y, cols, rows, cell_w, cell_h, title_h, s);
    if (w == nullptr) return nullptr;
    window_push(w);
    window_save_under(w);
    return w;
}

Window* window_open_dialog(int x, int y, int cols, int rows) { return window_open(x, y, cols, rows, 8, 16, 20, 1); }

void window_close(Window* w) {
    if (w == nullptr) return;
    if (w == window_stack) {
        if (w == current_window) current_window = w->next;
        window_pop();
        window_restore_under(w);
        window_free(w);
        return;
    }
    Window* next = w->next;
    Window* c = window_detach(w);
    if (c == nullptr) return;  // w stays open; nothing changed
    if (w == current_window) current_window = next;
    window_restore_under(w);
    window_free(c);
    window_free(w);
}

void window_free_all() {
    while (Window* w = window_pop()) window_free(w);
    current_window = nullptr;
}

void window_setup_screen(int cell_w, int cell_h) {
    screen_window = Window{};
    screen_window.cell_w = static_cast<int16_t>(cell_w);
    screen_window.cell_h = static_cast<int16_t>(cell_h);
    screen_window.cols = static_cast<int16_t>(SCREEN_W / cell_w);
    screen_window.rows = static_cast<int16_t>(SCREEN_H / cell_h);
    screen_window.width = SCREEN_W;
    screen_window.height = SCREEN_H;
    screen_window.fg = 7;
    screen_window.bg = 0;
    current_window = &screen_window;
    put_char_pending = 0;
}

Window* window_at(int px, int py) {
    for (Window* w = window_stack; w != nullptr; w = w->next)
        if (w->x <= px && px < w->x + w->width && w->y <= py && py < w->y + w->height) return w;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Text surface

void window_set_cursor(Window* w, int col, int row) {
    if (w == nullptr) return;
    if (w != &screen_window) col += 1;  // the one-cell left margin of every window
    current_window = w;
    w->cur_x = static_cast<int16_t>(w->x + col * w->cell_w);
    w->cur_y = static_cast<int16_t>(w->y + w->title_h + row * w->cell_h + std::max(0, (w->cell_h - 16) / 2));
}

void window_set_colors(Window* w, int fg, int bg) {
    if (w == nullptr) return;
    if (fg >= 0) w->fg = static_cast<int16_t>(fg);
    if (bg >= 0) w->bg = static_cast<int16_t>(bg);
    if (w == &screen_window) {
        draw_fg = w->fg;
        draw_bg = w->bg;
    }
}

void set_current_colors(int fg, int bg) {
    if (current_window != nullptr) window_set_colors(current_window, fg, bg);
    if (fg >= 0) draw_fg = fg;
    if (bg >= 0) draw_bg = bg;
}

int window_line(Window* w, int x1, int y1, int x2, int y2, int colour, int kind, int style_switch, int style,
                int tile_length, const uint8_t* tile) {
    return lio_line(x1 + w->x, y1 + w->y, x2 + w->x, y2 + w->y, colour, kind, style_switch, style,
                    tile_length, tile);
}

void window_put_char(Window* w, uint8_t byte) {
    if (w == nullptr) w = &screen_window;  // no window current: write on the screen
    draw_fg = w->fg;
    draw_bg = w->bg;
    if (put_char_pending != 0) {
        render_glyph(w->cur_x, w->cur_y, sjis_to_jis(put_char_pending, byte));
        w->cur_x = static_cast<int16_t>(w->cur_x + 2 * w->cell_w);
        put_char_pending = 0;
    } else if (sjis_is_lead(byte)) {
        put_char_pending = byte;
    } else if (byte == 0x08) {
        w->cur_x = static_cast<int16_t>(w->cur_x - w->cell_w);
    } else {
        render_glyph(w->cur_x, w->cur_y, byte);
        w->cur_x = static_cast<int16_t>(w->cur_x + w->cell_w);
    }
}

void window_put_string(Window* w, const char* text) {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) window_put_char(w, static_cast<uint8_t>(*text));
}

void invert_cells(Window* w, int col, int row, int width, int mask) {
    int top = w->y + w->title_h + row * w->cell_h;
    int first = w->x / 8 + col + 1;
    for (int p = 0; p < plane_count; ++p) {
        if ((mask & (1 << p)) == 0) continue;
        uint8_t* plane = plane_bytes(p);
        for (int r = 0; r < w->cell_h; ++r) {
            int y = top + r;
            if (y < 0 || y >= SCREEN_H) continue;
            for (int c = first; c < first + width; ++c)
                if (c >= 0 && c < PLANE_ROW_BYTES) plane[y * PLANE_ROW_BYTES + c] ^= 0xFF;
        }
    }
}
