// Engine errors held back on one thread (internal to the engine).
//
// Work the engine runs on threads of its own (the index builds of a
// reindex, side by side) must not call the application's handler from
// there: the handler may close every table. Such a thread holds its
// reports instead, and the engine's own thread hands them to db_error
// afterwards, in the order the work would have reported them one job
// after another.
#pragma once

#include <array>
#include <cstdint>

struct DbHeldErrors {
    std::array<uint16_t, 32> codes{};
    int count = 0;  // reports held; those past the array's room are dropped
};

// From now on this thread's reports go to `held` (nullptr: to db_error's
// usual way again); returns where they went before, to be put back after.
// Nothing global changes while they are held.
DbHeldErrors* db_hold_errors(DbHeldErrors* held);
// Reports what was held, in order, through db_error (on the calling thread,
// so to the hold it is under, if any).
void db_report_held(const DbHeldErrors& held);
