// Application drawing helpers: clearing a window, the two frame styles of
// the dialogs (light grey face, drop shadow, grey title band with the title
// on a light-grey box, sunken white or black body), the small
// three-dimensional button, and the hit tests that turn the pointer into a
// button of a row or an item of a field table.
//
// Coordinates are pixels relative to a window's top-left corner unless said
// otherwise; all of it assumes 8 x 16 cells. Draws through the LIO calls and
// the window manager only.
#pragma once

#include "toolkit/input.h"

struct Window;

// Fixed colours of frames and buttons.
enum : int {
    COLOUR_BLACK = 0,
    COLOUR_WHITE = 7,
    COLOUR_GREY = 8,
    COLOUR_TITLE_TEXT = 9,
    COLOUR_FACE = 15,
};

// Fills w's whole rectangle with colour; text becomes fg on colour.
void clear_window(Window* w, int colour, int fg);
void clear_window_white(Window* w);

// Face, shadow, title and body of an opened window; text becomes edge on body.
void draw_frame(Window* w, const char* title, int body, int edge, int title_fg, int shadow_colour);
void draw_light_frame(Window* w, const char* title);  // white body, black text
void draw_dark_frame(Window* w, const char* title);   // black body, white text

// A 16 x 16 button face at (x, y) of w: raised (pressed = 0) or sunken (1).
void draw_button16(Window* w, int x, int y, int pressed);

// Both read mouse_x, mouse_y as the last poll left them; neither checks
// which window is on top.
// Buttons of 8 cells side by side from (col, row): 0 ... count - 1, or -1.
int hit_button_row(Window* w, int col, int row, int count);
// 1-based index of the item under the pointer, 0 for none; items end at the
// first entry with col 0; width != 0 replaces every item's own width.
int hit_field_table(Window* w, const HotArea* items, int width);
