// The card list screen: the visible cards nineteen to a page in one of the
// four orders, one card highlighted, and from there every other card screen
// (entry form, detail and deletion views, extraction, printing).
//
// The row text and the position arithmetic are plain functions so that they
// can be checked without a screen; the screen itself draws through the
// toolkit and walks the card file through the engine.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int LIST_PAGE_ROWS = 19;
constexpr int LIST_ROW_CELLS = 78;
constexpr int LIST_STATUS_COL = 69;

// The 78 bytes of one list row and a NUL: name, main telephone, company
// lines 1 and 2 and address line 1, each left-aligned in its column (12, 12,
// 12, 10, 12 bytes) and followed by the vertical-line character 86h ACh, then
// ten spaces. A column holds whole characters only: a double-byte character
// that would not fit leaves a space instead of half a character.
void list_row_text(char* out, std::string_view name, std::string_view phone, std::string_view company1,
                   std::string_view company2, std::string_view address1);

// Page and row (1 ... 19) of the card at ordinal p (1-based); p = 0 gives
// page 1, row 19 is kept on the page before the next.
struct ListSpot {
    int32_t page;
    int row;
};
ListSpot list_spot_of(int32_t p);

// ---------------------------------------------------------------------------
// Orders

// Moves current_order one order on (name -> telephone -> company -> address
// -> name) or back; 1 when it changed, 0 when current_order is none of the
// four card indexes.
int order_step(bool forward);
// Makes the index of SortOrder s current; 1 when that changed current_order.
int order_select(int s);

// ---------------------------------------------------------------------------
// The screen

struct Window;
struct CardRecord;

// 0 when the list window cannot be opened, else 1 when the user leaves.
int card_list();

// The number of visible cards (tbl_count of the card table), kept in
// card_count, which changes nowhere else: list_recount
// always counts; list_visible_count gives the last count again while the
// table, its number of records, the extraction and its conditions are what
// they were then. A card stored over another changes none of these, so the
// list recounts itself after every change it makes.
int32_t list_recount();
int32_t list_visible_count();

// Drawing helpers of the screen; they show card_count as it stands.
void list_draw_page(Window* w, int32_t page);
void list_draw_rows(Window* w, int32_t first);
void list_draw_frame(Window* w);
// The row of `card` (an empty row for null) at window text row `text_row`.
void list_format_row(Window* w, int text_row, const CardRecord* card);
// Inverts list row 1 ... 19; twice gives the row back.
void list_highlight(Window* w, int row);
// The extraction mark (redrawn when forced or when extraction or the order
// changed since last drawn) and "ordinal/count".
void list_status(Window* w, int32_t page, int row, bool force);
void draw_sort_buttons(Window* w);

// The full-width list window below the screen's top line: a heading row,
// the 19 card rows and the status row; null when it cannot be opened.
constexpr int LIST_WINDOW_COLS = 80;
constexpr int LIST_WINDOW_ROWS = LIST_PAGE_ROWS + 2;
Window* open_list_window();

// The four heading buttons (by SortOrder): left pixel of each in the list
// window, 16 x 16 pixels on its heading row.
int sort_button_left(int s);

// Both read mouse_x, mouse_y as the last poll left them; neither checks
// which window is on top.
int hit_list_row(Window* w);     // 1 ... 19, or 0
int hit_sort_button(Window* w);  // 0 ... 3, or -1

// f-7: the layout choice, then the print job over the visible cards in the
// order the layout asks for; the list's order comes back afterwards.
void print_cards();
// The print job of layout `kind` over the visible cards in index order
// `order` behind its progress window, ESC stopping it between two cards,
// then sent to the printer target, a failure (also a target that takes
// nothing for ten seconds) told in a message box; ESC gives up a target
// that keeps the job waiting, without a message. The table is left in
// `order`. 1 when the job ran (finished, stopped or not
// delivered), 0 when its window could not be opened (nothing is sent then).
int list_print_job(int kind, uint16_t order);
