// The card entry form and the pieces of it that the other card screens share:
// the form's layout (labels, label click areas, field positions, frames, the
// tack marks), the field copy, check and store operations, the window
// cascade that places every card window, and card_form itself, which enters
// a new card, changes one or starts a new one as a copy.
//
// The checks and trim_spaces are plain byte work; everything else draws
// through the toolkit and reads the card file through the engine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/input.h"
#include "toolkit/widgets.h"

// ---------------------------------------------------------------------------
// Text checks run when a field's text is confirmed

// 1 when every byte is allowed (an empty text always passes; a double-byte
// character never does).
int check_phone(const char* text);     // "0"-"9", "(", ")", "-"
int check_postcode(const char* text);  // "0"-"9", "-"
int check_digits(const char* text);    // "0"-"9"

// The "入力エラー" message for a text refused in field f, nullptr when the
// field takes any text or the text passes.
const char* field_check_message(int f, const char* text);

// Replaces trailing spaces (20h) by NULs, back to the first other byte.
void trim_spaces(char* text);

// ---------------------------------------------------------------------------
// Layout of the form window (75 columns x 20 rows, 20-pixel title)

constexpr int FORM_COLS = 75;
constexpr int FORM_ROWS = 20;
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
