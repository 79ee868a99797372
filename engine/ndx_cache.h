// What is remembered of one index file's pages (internal to the engine).
//
// Page images: the tree pages of an open index, every page read from the
// file and every page changed. A changed page is held pending: its image is
// newer than the file and reaches the file at the next flush or close
// (ndx.cpp writes the pending pages in ascending order). A pending image is
// never forgotten before it is written, except when the file is cut for a
// rebuild. A clean image is what the file holds; a page whose write-through
// failed is dropped, so a later read goes to the file again.
//
// Subtree counts: for a page, the number of leaf entries below it (its own
// entries for a leaf). Writing a page forgets the counts of that page and
// of every page above it on the path, so a count is never older than the
// pages it sums.
//
// Two page helpers of the index layer (ndx.cpp) for the build and the
// ordinal positions close the list.
#pragma once

#include <cstdint>

#include "engine/ndx_layout.h"

// Pages of one index held at most (8 MiB of images, a power of two); past
// it, pages this far apart share a place and clean ones push each other out.
constexpr uint32_t NDX_CACHE_PAGES_MAX = 16384;

// The image of `page` into out (NDX_PAGE_SIZE bytes); false when not held.
bool ndx_cache_get(IndexFile* index, uint32_t page, uint8_t* out);
// The held image of `page` itself, for a level buffer to read in place
// (see ndx_cache.cpp), or nullptr when not held.
uint8_t* ndx_cache_image(IndexFile* index, uint32_t page);
// Holds image (NDX_PAGE_SIZE bytes) as the file's content of `page`.
void ndx_cache_put(IndexFile* index, uint32_t page, const uint8_t* image);
// Brings the image of `page`, when held, towards the processor (and what
// holds its slot when not); reads nothing from the file.
void ndx_cache_prefetch(const IndexFile* index, uint32_t page);
// The file's content of `page` is no longer known (a pending image stays).
void ndx_cache_drop(IndexFile* index, uint32_t page);
// Holds image as the newest content of `page`, to be written later; false
// when it cannot be held (no memory, or another pending page has the slot,
// see ndx_cache_pending_rival): the caller then writes it at once.
bool ndx_cache_put_pending(IndexFile* index, uint32_t page, const uint8_t* image);
// The same, for an image the caller writes into the room returned at once
// (NDX_PAGE_SIZE bytes); nullptr when it cannot be held.
uint8_t* ndx_cache_pending_room(IndexFile* index, uint32_t page);
// The pending page, other than `page`, that holds the slot `page` would
// take; 0 when none. Writing it first (and ndx_cache_written) frees the slot.
uint32_t ndx_cache_pending_rival(IndexFile* index, uint32_t page);
// The pending image of `page` is now in the file: it becomes clean.
void ndx_cache_written(IndexFile* index, uint32_t page);
uint32_t ndx_cache_pending_count(const IndexFile* index);
// Calls visit for each pending page in ascending page order until it returns
// false; returns false when visit did. The visit may mark pages written.
bool ndx_cache_each_pending(IndexFile* index,
                            bool (*visit)(uint32_t page, const uint8_t* image, void* context), void* context);
// Forgets every page and count, pending ones too (the file was cut for a
// rebuild, or the key geometry changed after the pending pages were written)
// and gives the memory back.
void ndx_cache_clear(IndexFile* index);

constexpr int32_t NDX_COUNT_UNKNOWN = -1;
// Whether any count was ever remembered (else every one is unknown).
bool ndx_cache_counts_kept(const IndexFile* index);
// The remembered subtree count of `page`, or NDX_COUNT_UNKNOWN.
int32_t ndx_cache_count(const IndexFile* index, uint32_t page);
// Remembers a count (NDX_COUNT_UNKNOWN forgets it); false when there is no
// room, which only means it is not remembered.
bool ndx_cache_set_count(IndexFile* index, uint32_t page, int32_t count);

// The file's image of tree page `page` (1 <= page < next free page) into out
// (NDX_PAGE_SIZE bytes), from the cache or the file, without touching the
// level buffers or reporting errors; false when it cannot be read.
bool ndx_page_image(IndexFile* index, uint32_t page, uint8_t* out);

// The image a page buffer is written as: the used entries and the last
// child, with key padding and the rest of the page zero. The image may be
// the bytes the buffer reads in place, which are then made so.
void ndx_page_canonical(const IndexFile* index, const IndexPage* buffer, uint8_t* image);
// The level buffer's page in bytes of its own: a copy of the image it read
// in place, if it did (the index's key pointer into it following).
void ndx_page_own(IndexFile* index, IndexPage* b);
