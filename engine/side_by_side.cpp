// Jobs run side by side (see side_by_side.h); the held reports are in
// error.cpp, beside db_error.
//
// Uses: engine.h and side_by_side.h; the threads through engine_io.
#include "engine/side_by_side.h"

#include "engine/engine.h"

void side_by_side_run(const SideJob* jobs, int count) {
    if (count <= 0) return;
    count = count < SIDE_JOBS_MAX ? count : SIDE_JOBS_MAX;
    std::array<EngineThread*, SIDE_JOBS_MAX> threads{};
    for (int k = 1; k < count; ++k) threads[size_t(k)] = engine_io.thread_start(jobs[k].work, jobs[k].arg);
    jobs[0].work(jobs[0].arg);
    for (int k = 1; k < count; ++k) {
        if (threads[size_t(k)] != nullptr)
            engine_io.thread_join(threads[size_t(k)]);
        else
            jobs[k].work(jobs[k].arg);
    }
}
