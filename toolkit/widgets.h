// Widgets and text output: text written at cells (strings, byte runs, tables,
// formatted text), inverted cell runs for highlights, boxes and lines by cell
// coordinates, the function-key labels on screen row 23 (which also define
// the keys and make the labels clickable), the single-line input field with
// insert and overwrite modes over Shift-JIS text.
//
// Everything here draws through the window manager (window_put_char,
// window_line) and reads input through event_wait; the host is not reached
// from here.
#pragma once

#include <array>
#include <cstdint>

#include "toolkit/input.h"

struct Window;

// An entry of a table of screen texts; the table ends at a null text.
struct TextItem {
    int16_t col;
    int16_t row;
    const char* text;
};

// An entry of a table of lines and boxes in cell corners; kind -1 ends it.
enum BoxKind : int16_t { BOX_LINE = 0, BOX_OUTLINE = 1, BOX_FILLED = 2, BOX_END = -1 };
struct BoxItem {
    int16_t kind;
    int16_t col1, row1, col2, row2;
};

// The ten function-key labels f-1 ... f-10: six display bytes each, or null
// for a key without label and without function.
constexpr int FKEY_COUNT = 10;
constexpr int LABEL_WIDTH = 6;
using LabelSet = std::array<const char*, FKEY_COUNT>;

constexpr int LABEL_ROW = 23;  // screen text row, pixels 368-383
constexpr std::array<int, FKEY_COUNT> LABEL_COLUMNS = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};

// The label set shown and active (null: function keys yield nothing).
extern const LabelSet* active_labels;

// Colour of the bottom strip shown while a FIELD_KANJI field is edited; -1
// means no strip.
extern int strip_colour;

// edit_field flags.
enum FieldFlags : int {
    FIELD_KANJI = 0x01,       // double-byte characters and control codes accepted; strip shown
    FIELD_DIGITS = 0x02,      // only 0-9 accepted
    FIELD_CLEAR = 0x10,       // buffer filled with spaces and shown first
    FIELD_STAY = 0x80,        // moving past either end does not end the edit
    FIELD_TERMINATE = 0x100,  // a NUL stored at buffer[len] at the end (len + 1 bytes)
};

// Text output at cells of window_set_cursor; each leaves w the current window.
void print_at(Window* w, int col, int row, const char* text);
// Exactly n bytes, one fewer when byte n - 1 is a lead byte (a character is
// never cut in half on screen).
void print_bytes_at(Window* w, int col, int row, const char* bytes, int n);
void print_spaces_at(Window* w, int col, int row, int n);
// printf-style; the text is cut to 81 bytes, and a character cut in half at
// its end is not shown.
constexpr int PRINT_FORMAT_MAX = 81;
void print_format_at(Window* w, int col, int row, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void print_table(Window* w, const TextItem* items);

// Lines and boxes given by cell corners, in one colour.
void draw_boxes(Window* w, const BoxItem* items, int colour);

// Shows a label set on row 23, defines the labelled keys as 06h "0"+n-1 and
// registers the labels as hot areas; null makes the labels inactive.
void set_fkey_labels(const LabelSet* labels);

// Edits `len` bytes of space-padded Shift-JIS text in place at (col, row) of
// w; returns the event that ended the edit (RETURN, ESC, up, down, a function
// key, a mouse press, or an edge move without FIELD_STAY).
EventCode edit_field(Window* w, char* buffer, int col, int row, int len, int flags);
