// Extraction: the conditions that narrow the list (and with it printing) to
// the matching cards, the form that edits them, and the small dialog that
// sets, switches off or clears them. The test the engine runs on each card
// is in extraction_filter.h.
#pragma once

#include "toolkit/input.h"
#include "toolkit/widgets.h"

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
