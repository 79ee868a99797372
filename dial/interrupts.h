// The one lock that stands for "interrupts disabled" on the original machine.
//
// The serial driver's receiver thread and the tick timer's clock thread play
// the two interrupt handlers: each holds this lock for the whole of one run.
// The main flow holds it exactly where the driver would disable interrupts,
// and never while it waits. Uses the standard library only.
#pragma once

#include <mutex>

inline std::mutex interrupt_mutex;

// Interrupts off for the lifetime of the guard.
using InterruptsOff = std::unique_lock<std::mutex>;
inline InterruptsOff interrupts_off() { return InterruptsOff(interrupt_mutex); }
