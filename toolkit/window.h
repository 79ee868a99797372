// The window manager: rectangles of the screen opened over whatever is there
// and giving back exactly the pixels they covered when closed, in any order;
// each window is also a text surface with a cell grid, a text cursor and
// colours, written through window_put_char.
//
// Save areas live in ordinary memory as 16 KB blocks; every block comes from
// window_mem_alloc, which tests replace to make an allocation fail.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int SAVE_BLOCK_BYTES = 16384;
// Pixel rows every window has below its text rows (with the shadow, if any).
constexpr int WINDOW_BOTTOM_EDGE = 8;
constexpr int WINDOW_MAX_BLOCKS = 10;

// One 16 KB unit of a save area: block k holds pixel rows k * lines_per_block
// onwards; each pixel row is cols bytes of plane 0, then of plane 1, and so on.
using SaveBlock = uint8_t*;

struct Window {
    int16_t x;  // left edge in pixels, a multiple of 8
    int16_t y;
    int16_t cell_w;
    int16_t cell_h;
    int16_t cols;    // cells, the shadow's column included; save-area bytes per row and plane
    int16_t rows;    // text rows
    int16_t width;   // cols * cell_w
    int16_t height;  // rows * cell_h + title_h + shadow + 8
    int16_t shadow;  // 8 or 0
    int16_t fg;
    int16_t bg;
    int16_t flags;
    int16_t block_count;
    int16_t lines_per_block;
    int16_t vram_offset;  // y * 80 + x / 8
    std::array<SaveBlock, WINDOW_MAX_BLOCKS> blocks;
    Window* next;  // the window directly below on the stack
    int16_t attrs;
    int16_t title_h;
    int16_t cur_x;  // text cursor in screen pixels
    int16_t cur_y;
};

extern Window screen_window;    // the whole screen; never on the stack
extern Window* window_stack;    // top window, null when none is open
extern Window* current_window;  // the window the text cursor follows

// Memory of every save area, window record and scratch array. Tests put a
// failing function in place of window_mem_alloc.
extern void* (*window_mem_alloc)(size_t bytes);
void window_mem_free(void* p);

// x < 0 or y < 0 centres; a window sticking out is moved back onto the screen.
// Null when memory runs out (nothing changed).
Window* window_open(int x, int y, int cols, int rows, int cell_w, int cell_h, int title_h, int shadowed);
// A dialog window: 8 x 16 cells under a 20-dot title bar, with a shadow.
Window* window_open_dialog(int x, int y, int cols, int rows);
// Closes w wherever it stands on the stack. A covered window that cannot be
// taken out (memory) stays open and nothing changes.
void window_close(Window* w);
Window* window_at(int px, int py);
void window_set_cursor(Window* w, int col, int row);
void window_set_colors(Window* w, int fg, int bg);
void set_current_colors(int fg, int bg);
int window_line(Window* w, int x1, int y1, int x2, int y2, int colour, int kind, int style_switch, int style,
                int tile_length, const uint8_t* tile);
void window_put_char(Window* w, uint8_t byte);
void window_put_string(Window* w, const char* text);

// XORs FFh into `width` cells of one text row in the planes of `mask`
// (planes beyond plane_count ignored). Cell 0 is one cell right of w's left
// edge, for every window including screen_window.
void invert_cells(Window* w, int col, int row, int width, int mask);

// Start and stop of the toolkit: screen_window for cells of cell_w x cell_h,
// made current; every open window freed without restoring the screen.
void window_setup_screen(int cell_w, int cell_h);
void window_free_all();

// Internal steps, open to the tests.
void window_save_under(Window* w);
void window_restore_under(Window* w);
// The lead byte waiting for its trail byte, 0 when none (one for all windows).
extern uint8_t put_char_pending;
