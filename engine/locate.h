// Reaching the entry of one record in an index (internal to the engine).
//
// Navigation and index upkeep often need an index's path on the entry of
// record r, whose key they know. Searching for the key and then stepping
// over its equals until r costs as many steps as there are equal keys, and
// cards share keys often (an empty telephone field, one company). These
// functions leave exactly the state that search-and-step leaves, by faster
// ways when they can prove the answer, and by search-and-step otherwise.
#pragma once

#include "engine/ndx.h"

// Puts index's path on the entry of record r with key `key` (the index's
// key length) as ndx_find followed by ndx_next until r would. Returns r when
// found, otherwise 0 with the path where search-and-step leaves it. A sound
// index has no more entries than its table has records (`limit`): a walk
// longer than that is given up with the path gone, so a damaged index whose
// pages are shared by several parents cannot keep it walking.
int32_t locate_record(IndexFile* index, const uint8_t* key, int32_t r, int32_t limit);

// When false, locate_record only searches and steps, and ordinal moves walk
// from the top; tests compare the two ways.
extern bool locate_shortcuts;

// Drops what is remembered about an index's pages (after a rebuild).
void locate_forget(const IndexFile* index);
