// The card entry form and the pieces of it that the other card screens share:
// the form's layout (labels, label click areas, field positions, frames, the
// tack marks), the field copy and store operations, the window cascade that
// places every card window, and card_form itself, which enters a new card,
// changes one or starts a new one as a copy.
//
// The field checks are the card record's field rules (card_record.h); the
// form draws through the toolkit and reads the card file through the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cards/card_record.h"
#include "toolkit/input.h"
#include "toolkit/widgets.h"

// ---------------------------------------------------------------------------
// Layout of the form window (75 columns x 20 rows, 20-pixel title)

constexpr int FORM_COLS = 75;
constexpr int FORM_ROWS = 20;
constexpr int FORM_TITLE_H = 20;
constexpr int FORM_FIELDS = 22;
constexpr uint16_t FORM_FIELD_FLAGS = 0x181;  // kanji, stay, terminate
constexpr int FORM_EDIT_SIZE = 256;           // edit buffer of one field

struct FormLayout {
    int16_t col, row;  // field position in cells of the form window
    int16_t length;    // text length: field length - 1
    uint16_t flags;    // input flags for edit_field
};

extern const FormLayout form_layout[FORM_FIELDS];
// One area per field over its label, in field order, so the index the
// toolkit reports for a click is the field number.
extern const HotArea form_areas[FORM_FIELDS + 1];
// The field labels, and the frames around each label-and-field pair with the
// separators between labels and fields.
extern const TextItem form_labels[FORM_FIELDS + 1];
extern const BoxItem form_boxes[];

// The tack marks of the entry form: in yellow, the column from which tack
// labels leave out the text of the company and address lines, and the note
// saying so; the window's text colour goes back to 7 afterwards.
void draw_tack_marks(Window* w);

// ---------------------------------------------------------------------------
// Fields of a card image

// Copies the text of field f (up to its NUL, never more than its text
// length) into buffer, which holds at least FORM_EDIT_SIZE bytes, and ends it
// with a NUL. The bytes of buffer after the NUL are left as they are.
void field_get(const CardRecord* record, char* buffer, int f);
// Stores text into field f as card_field_store does and returns 1; a refused
// text gets its message box and 0.
int field_store(CardRecord* record, const char* text, int f);
// Writes field f's text at its position in the form window.
void field_show(Window* w, const CardRecord* record, int f);
// Spaces over field f's cells.
void field_clear_cells(Window* w, int f);
// The labels, then every field.
void form_show_all(Window* w, const CardRecord* record);
// The field whose label the pointer was on at the last press (form_areas
// registered), -1 when none.
int form_clicked_field();

// ---------------------------------------------------------------------------
// The window cascade: every card window opens one step (20, 12) right of and
// below the one before, starting at (20, 12), back to (20, 12) past y 200.

void cascade_next(int* x, int* y);
void cascade_back();
// Opens a card window (75 x 20 cells, 20-pixel title, shadow) at the next
// cascade position, with its frame (light: white body, dark: black), its
// title and the form's labels; on failure the step is taken back and null
// returned.
enum CardFrame : int { CARD_FRAME_LIGHT = 0, CARD_FRAME_DARK = 1 };
Window* open_card_window(const char* title, int frame);
// Closes a window opened by open_card_window.
void cascade_close(Window* w);

// ---------------------------------------------------------------------------
// The entry form

enum FormKind : int { FORM_NEW = 0, FORM_EDIT = 1, FORM_COPY = 2 };

// The form's function-key labels: f-1 入補助, f-9 登録, f-10 取消し.
extern const LabelSet form_key_labels;

// How a form shows its fields while it runs: the entry form shows a field
// again when it changed or is left, the condition form every field before
// each edit.
enum FormRedraw : int { FORM_REDRAW_FIELD = 0, FORM_REDRAW_ALL = 1 };

// The field loop of the entry form and the condition form over the working
// card `local`, in a window from open_card_window: the form's key labels and
// label areas, then one field edited after another from the first until f-9
// (registered: 1, the card copied into `result`) or f-10 (cancelled: 0).
// The window is closed at the end.
int form_run(Window* w, CardRecord* local, int redraw, CardRecord* result);

// Edits a new card, the card at `ordinal` of the list (edit) or a new card
// starting as a copy of it. 1 when the user registered: the card is in
// card_buffer, and for edit and copy card_table stands on the card read.
// 0 when cancelled or when the window cannot be opened.
int card_form(int32_t ordinal, int kind);
// Edits a new card that starts as `start` (a card read off a picture), as
// card_form does a new one.
int card_form_new_from(const CardRecord& start);
