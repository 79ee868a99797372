// The dialogs every screen shares: the message box (a title, one line of text
// and a row of buttons chosen by bit flags), the small choice dialogs built on
// pick_list (the layout choice for printing is here), and the input-assist
// list that offers the entries of a configuration section for the department,
// position and line-of-work fields of the card forms.
//
// All are modal: each opens its window, runs its own event loop and closes the
// window before returning. Built on the toolkit's windows, widgets, drawing
// helpers and events, and on the configuration reader.
#pragma once

#include "toolkit/input.h"
#include "toolkit/widgets.h"

// Message-box buttons, in display order.
enum MessageButton : int {
    MB_RETRY = 1,
    MB_ABORT = 2,
    MB_CANCEL = 4,
    MB_YES = 8,
    MB_NO = 16,
    MB_OK = 32,
};
constexpr int MB_BUTTON_KINDS = 6;

// What the layout choice returns.
enum LayoutKind : int {
    LAYOUT_BY_PERSON = 0,
    LAYOUT_BY_COMPANY = 1,
    LAYOUT_ADDRESS_BOOK = 2,
    LAYOUT_TACK = 3,
};

// No key labelled (message boxes, the deletion view, the error window), and
// f-9 " 確定 " with f-10 "取消し" (choice dialogs, input assist).
extern const LabelSet no_labels;
extern const LabelSet dialog_labels;

// The button value chosen, or 0 for ESC or when the window cannot be opened.
// The box sets no_labels and never puts the caller's labels back.
int message_box_at(int x, int y, const char* title, const char* text, int buttons);
// The same, centred horizontally at y = 100.
int message_box(const char* title, const char* text, int buttons);

// A choice dialog: a window at (220, 100) of cols x rows cells with a title,
// `count` items (a TextItem table at column 0 of rows 1 ... count), a
// highlight `width` cells wide, and click areas for hit_field_table taken
// with that width. `act`, when given, runs the item chosen while the window
// is still open beneath what it opens.
struct PickList {
    const char* title;
    int cols, rows;
    int width;
    const TextItem* items;
    int count;
    const HotArea* areas;
    void (*act)(int item) = nullptr;
};
// The item chosen (1 ... count), or 0 when cancelled or the window cannot be
// opened.
int pick_list(const PickList& list);

// 1 with kind set to a LayoutKind; 0 when cancelled (kind untouched).
int select_layout(int* kind);

// For the card fields 部署名 (3), 役職 (4) and 職種 (5): offers the entries of
// their configuration section; 1 when one was chosen and copied into buffer
// (NUL-terminated, at most the field's 10, 20 or 18 bytes), else 0. No window
// is opened when there is nothing to offer.
int input_assist(int field, char* buffer);
