// Clean page images of one index file (internal to the engine).
//
// The tree pages of an open index are kept here as they are on disk: every
// page read from the file and every page written to it. The file stays the
// authority: writes still go to the file at once, and a page whose write
// failed is dropped, so a later read goes to the file again.
#pragma once

#include <cstdint>

#include "engine/engine.h"

// The image of `page` into out (NDX_PAGE_SIZE bytes); false when not held.
bool ndx_cache_get(IndexFile* index, uint32_t page, uint8_t* out);
// Holds image (NDX_PAGE_SIZE bytes) as the file's content of `page`.
void ndx_cache_put(IndexFile* index, uint32_t page, const uint8_t* image);
// The file's content of `page` is no longer known.
void ndx_cache_drop(IndexFile* index, uint32_t page);
// Forgets every page (the file was cut) and gives the memory back.
void ndx_cache_clear(IndexFile* index);
