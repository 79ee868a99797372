// Building every index of a table at once (internal to the engine; see
// sort.cpp).
#pragma once

#include "engine/engine.h"

// ndx_build of each of count indexes, in that order as far as anyone can
// tell: the same files, and the same reports in the same order. The indexes
// of a table of some size are built side by side, each on a thread of its
// own, when the engine reaches the files through the host's own functions;
// otherwise one after another.
void ndx_build_all(TableFile* file, IndexFile* const* indexes, int count);
