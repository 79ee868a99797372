// External sort and index build (internal to the engine, sort.cpp): the
// index built from a table in one pass, and a table copied in field order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ndx.h"

struct SortRun {
    uint32_t count;
    uint32_t offset;
};

void ndx_build(TableFile* file, IndexFile* index);
// ndx_build of each of count indexes, in that order as far as anyone can
// tell: the same files, and the same reports in the same order. The indexes
// of a table of some size are built side by side, each on a thread of its
// own, when the engine reaches the files through the host's own functions;
// otherwise one after another.
void ndx_build_all(TableFile* file, IndexFile* const* indexes, int count);
void ndx_load(IndexFile* index, int work_fd, uint32_t count, int item_size);
// Bounded form of the in-place extension change: writes into out (size bytes).
// Returns 0 when the result does not fit.
int sort_work_name(char* out, size_t size, const char* path, const char* extension);
void dbf_sort(TableFile* file, const char* target, const char* field_name);
