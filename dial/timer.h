// The tick timer: a 100 Hz clock and a list of countdown timers kept by
// their 16-bit id, which the modem layer uses for its pauses.
//
// timer_install starts the clock; every tick walks the list from its newest
// entry, counts each running entry down by one and removes the first one it
// finds at zero, which ends the walk for that tick. An entry set to n ticks
// is therefore gone n + 1 ticks after timer_set. The clock is a thread that
// runs each tick under the interrupt lock (dial/interrupts.h). Uses the
// standard library only.
#pragma once

#include <cstdint>

struct CountdownEntry {
    uint16_t id;
    uint16_t count;  // ticks still to count down
    CountdownEntry* next;
};

constexpr int TIMER_TICK_US = 10000;  // 100 ticks a second

// Microseconds between ticks of the clock. 0 runs no clock thread at all:
// each timer_wait_tick() then is one tick at once, so tests walk the clock
// step by step and as fast as they like. RUFELI_TICK_US (1 ... 1000000),
// read at every timer_install, is used instead when it is set.
extern int timer_tick_us;

// 0; 1 when the clock runs already.
int timer_install();
// Stops the clock and releases every entry; nothing when not installed.
void timer_uninstall();
// Starts (or restarts) the countdown `id` at `ticks`: 0; 1 when the clock is
// not installed; 2 when there is no memory for a new entry.
int timer_set(uint16_t id, uint16_t ticks);
// 1 when no countdown `id` exists (it ran out, was removed or never set), 0
// while it counts.
int timer_expired(uint16_t id);
void timer_remove(uint16_t id);

// Blocks until the next tick has run; returns at once when the clock is not
// installed. The waits of the modem layer are loops over it.
void timer_wait_tick();
// Ticks since timer_install.
uint32_t timer_ticks();

// One tick: the walk over the list. Runs with the interrupt lock held.
void timer_tick();
