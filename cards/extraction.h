// Extraction: the conditions that narrow the list (and with it printing) to
// the matching cards, the form that edits them, the small dialog that sets,
// switches off or clears them, and the test the engine runs on each card.
//
// A card passes when, for every field whose condition is not empty, the
// condition text occurs somewhere in that field (plain byte-wise substring,
// all fields at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "toolkit/input.h"
#include "toolkit/widgets.h"

struct Table;

// The items of the extraction state choice, and their click areas.
extern const TextItem extraction_items[4];
extern const HotArea extraction_areas[4];

// 1 when an item was confirmed (whatever followed), 0 when cancelled or when
// the window cannot be opened.
int extraction_menu();

// Edits the conditions in the entry form's layout. 1 when registered (f-9),
// 0 when cancelled (f-10) or when the window cannot be opened.
int condition_form();

// Empties every condition.
void conditions_clear();

// 1 when `text` holds `condition` anywhere, or when the condition is empty;
// the text ends at its first NUL, if it has one (as a field's text does).
bool condition_holds(std::string_view condition, std::string_view text);

// The engine's filter: 1 when the card the table stands on meets every
// condition. It reads the card through tbl_peek, so it may be set with
// tbl_set_peek_filter.
int extraction_filter(Table* table);
// The same test over `count` card records held one after another (the
// engine's filter counter): how many of them meet every condition.
int32_t extraction_count(const uint8_t* first, int32_t count, size_t stride);
// Narrows the table by the conditions: the filter with its counter.
void extraction_set(Table* table);
