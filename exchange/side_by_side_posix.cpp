// Tasks side by side on POSIX threads (see side_by_side.h).
#include "exchange/side_by_side.h"

#include <pthread.h>
#include <unistd.h>

#include <vector>

namespace {

// Runs numbered tasks on threads and joins them before returning. Each thread reads its Task
// through a pointer, so the vector gets its full size before the first start and must outlive the
// joins.
struct Task {
    const std::function<void(size_t)>* work = nullptr;
    size_t index = 0;
    pthread_t thread{};
    bool started = false;
};

void* run_task(void* argument) {
    const Task& task = *static_cast<const Task*>(argument);
    (*task.work)(task.index);
    return nullptr;
}

}  // namespace

size_t side_by_side_width() {
    // sysconf gives -1 when it cannot tell, which ends as 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? size_t(online) : 1;
}

void side_by_side(size_t count, const std::function<void(size_t)>& work) {
    std::vector<Task> tasks(count);
    for (size_t i = 1; i < count; ++i) {
        tasks[i].work = &work;
        tasks[i].index = i;
        tasks[i].started = pthread_create(&tasks[i].thread, nullptr, run_task, &tasks[i]) == 0;
    }
    if (count > 0) work(0);
    for (size_t i = 1; i < count; ++i) {
        // A task without a thread runs here, in index order between the joins.
        if (tasks[i].started)
            pthread_join(tasks[i].thread, nullptr);
        else
            work(i);
    }
}
