// Ordinal positions in index order (internal to the engine).
//
// Going to the k-th record in index order is a go-top and k - 1 steps, and
// the ordinal of the current record a walk from the top. Here the same
// states are reached through the number of entries below each page (the
// index layer's subtree counts, kept up to date as pages change): one
// descent chooses at every level the child in which the k-th entry lies.
// The result is the state the walk would leave; with a filter or hidden
// deleted records the callers walk as before.
#pragma once

#include "engine/ndx.h"

// Puts x's path on its k-th entry (k >= 1) and returns that entry's record
// number, or 0 when the index has fewer entries (path gone). Returns -1 when
// it cannot tell; the caller then walks.
int32_t ordinal_goto(IndexFile* x, int32_t k);

// The ordinal of the entry x's path stands on, which must be record r's;
// 0 when it cannot tell (the caller then walks).
int32_t ordinal_of_path(IndexFile* x, int32_t r);

// Walks x from its first entry until record r's; returns r's ordinal with
// the path on its entry, or 0 (path gone) when r is not met within `limit`
// entries (a sound index has one entry per record).
int32_t ordinal_find(IndexFile* x, int32_t r, int32_t limit);
