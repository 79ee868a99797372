// The two read-only views of one card, both laid out like the entry form:
// the detail view, which shows every field and hands one of the card's
// telephone numbers to the dialler, and the deletion view, which shows the
// card under a confirmation and removes it from the card file.
#pragma once

#include <cstdint>

#include "toolkit/input.h"
#include "toolkit/widgets.h"

// The dialable numbers by click area (over the number's cells) and label.
extern const HotArea dial_areas[6];
extern const LabelSet detail_labels;

// Shows the card at `ordinal` of the list; card_table stays on it and
// card_buffer holds it. 1, or 0 when the window cannot be opened.
int card_detail(int32_t ordinal);

// Shows the card at `ordinal` and removes it when the user confirms; the
// table then stands where the removal left it. 1 when the card was removed.
int card_delete(int32_t ordinal);
