// Work the engine runs side by side on threads of its own, and the reports
// held meanwhile (internal to the engine).
//
// The index builds of a reindex, the pages of several indexes written at a
// close, and a table's last changes made durable beside its indexes run
// each on a thread of its own while the engine's thread waits for all of
// them. Such work must not call the application's handler from there (the
// handler may close every table), so each job holds its reports, and the
// engine's thread hands them to db_error afterwards, in the order the jobs
// would have reported them one after another.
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

// One job: work(arg).
struct SideJob {
    void (*work)(void*);
    void* arg;
};
constexpr int SIDE_JOBS_MAX = 16;

// Runs the first count jobs (at most SIDE_JOBS_MAX), all but the first on
// threads of their own through engine_io (a job whose thread cannot be had
// runs on this thread after the first), and returns once all are done.
void side_by_side_run(const SideJob* jobs, int count);
