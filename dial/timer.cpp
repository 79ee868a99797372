// The tick timer: the countdown list, the tick that walks it and the clock
// thread that runs the tick every timer_tick_us microseconds.
#include "dial/timer.h"

#include <condition_variable>
#include <cstdlib>
#include <new>
#include <thread>

#include "dial/interrupts.h"
#include "toolkit/settings.h"

int timer_tick_us = TIMER_TICK_US;

namespace {

using Clock = std::chrono::steady_clock;

// All of it is shared with the clock thread and touched under the lock.
bool installed = false;
bool stopping = false;
uint32_t tick_count = 0;
CountdownEntry* countdowns = nullptr;  // newest first
std::condition_variable clock_wake;    // wakes the clock thread to stop
std::condition_variable tick_done;     // wakes the waiters of timer_wait_tick
std::thread clock_thread;

// The link that points at the entry with this id, or at the list's end.
CountdownEntry** find_link(uint16_t id) {
    CountdownEntry** link = &countdowns;
    while (*link != nullptr && (*link)->id != id) link = &(*link)->next;
    return link;
}

void unlink_and_release(CountdownEntry** link) {
    CountdownEntry* entry = *link;
    *link = entry->next;
    delete entry;
}

void run_tick() {
    timer_tick();
    ++tick_count;
    tick_done.notify_all();
}

// Ticks at fixed deadlines; a tick that comes late does not bring the next
// ones closer, so a countdown never lasts less than its ticks.
void clock_main(int period_us) {
    const auto period = std::chrono::microseconds(period_us);
    InterruptsOff lock = interrupts_off();
    auto deadline = Clock::now() + period;
    while (!stopping) {
        if (clock_wake.wait_until(lock, deadline, [] { return stopping; })) break;
        run_tick();
        deadline += period;
        const auto now = Clock::now();
        if (deadline <= now) deadline = now + period;
    }
}

// RUFELI_TICK_US when it holds a period the clock can run at, else timer_tick_us.
int tick_period_us() {
    const char* value = settings_get(SETTING_TICK_US);
    if (value == nullptr) return timer_tick_us;
    char* end = nullptr;
    const long us = std::strtol(value, &end, 10);
    return end != value && *end == '\0' && us >= 1 && us <= 1000000 ? int(us) : timer_tick_us;
}

}  // namespace

void timer_tick() {
    for (CountdownEntry** link = &countdowns; *link != nullptr; link = &(*link)->next) {
        if ((*link)->count != 0) {
            --(*link)->count;
            continue;
        }
        unlink_and_release(link);
        break;
    }
}

int timer_install() {
    const int period_us = tick_period_us();
    InterruptsOff lock = interrupts_off();
    if (installed) return 1;
    installed = true;
    stopping = false;
    tick_count = 0;
    if (period_us > 0) clock_thread = std::thread(clock_main, period_us);
    return 0;
}

void timer_uninstall() {
    InterruptsOff lock = interrupts_off();
    if (!installed) return;
    while (countdowns != nullptr) unlink_and_release(&countdowns);
    stopping = true;
    clock_wake.notify_all();
    lock.unlock();
    if (clock_thread.joinable()) clock_thread.join();
    lock.lock();
    installed = false;
    tick_done.notify_all();
}

int timer_set(uint16_t id, uint16_t ticks) {
    InterruptsOff lock = interrupts_off();
    if (!installed) return 1;
    CountdownEntry** link = find_link(id);
    if (*link == nullptr) {
        CountdownEntry* entry = new (std::nothrow) CountdownEntry{id, 0, countdowns};
        if (entry == nullptr) return 2;
        countdowns = entry;
        link = &countdowns;
    }
    (*link)->count = ticks;
    return 0;
}

int timer_expired(uint16_t id) {
    InterruptsOff lock = interrupts_off();
    return *find_link(id) == nullptr ? 1 : 0;
}

void timer_remove(uint16_t id) {
    InterruptsOff lock = interrupts_off();
    CountdownEntry** link = find_link(id);
    if (*link != nullptr) unlink_and_release(link);
}

void timer_wait_tick() {
    InterruptsOff lock = interrupts_off();
    if (!installed || stopping) return;
    if (!clock_thread.joinable()) {
        run_tick();  // no clock thread: the wait is the tick
        return;
    }
    const uint32_t seen = tick_count;
    // A clock that stops ticking cannot hold the caller for ever.
    tick_done.wait_for(lock, std::chrono::seconds(1), [seen] { return tick_count != seen || !installed; });
}

uint32_t timer_ticks() {
    InterruptsOff lock = interrupts_off();
    return tick_count;
}
