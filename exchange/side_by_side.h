// Work done side by side: a number of tasks, each on a thread of its own, the
// caller waiting until all are done. A batch tool's readers use it for the
// pieces of a large input.
#pragma once

#include <cstddef>
#include <functional>

// How many tasks the machine runs at once (its processors online), at least 1.
size_t side_by_side_width();
// Runs work(0) ... work(count - 1) side by side and returns when all are
// done; work(0) runs on the caller's thread, and so does any task whose
// thread cannot be started.
void side_by_side(size_t count, const std::function<void(size_t)>& work);
