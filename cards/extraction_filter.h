// The extraction filter: the test the engine runs on each card against the
// extraction conditions (`conditions` of the application state), and its
// counter over a run of held cards. No screen: the list and the batch tool's
// --where narrow the table with the same test.
//
// A card passes when, for every field whose condition is not empty, the
// condition text occurs somewhere in that field (plain byte-wise substring,
// all fields at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Table;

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
