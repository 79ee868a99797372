// The signals that end the program in order: a desktop log-out (SIGTERM), a
// terminal that went away (SIGHUP) and Ctrl+C in the terminal (SIGINT). The
// handler only notes the signal; the event wait ends the program (host.h).
// The same signal a second time ends the program at once, as without the
// handler: a program busy for long can still be stopped.
//
// Uses POSIX sigaction only.
#include <signal.h>

#include <initializer_list>

#include "toolkit/host.h"

namespace {

volatile sig_atomic_t end_signalled;

void note_signal(int) { end_signalled = 1; }

}  // namespace

void host_signals_install() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int number : {SIGTERM, SIGHUP, SIGINT}) sigaction(number, &action, nullptr);
}

bool host_end_signalled() { return end_signalled != 0; }
