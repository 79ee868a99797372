// The ordered start and stop of the whole toolkit over the layers below it
// (display, window manager, input), and the fatal end that hands the screen
// back before the program ends.
#pragma once

// Brings the whole toolkit up (the only call uses 8, 16, 4). A refusal writes
// one line on standard output and ends the program with status 0.
void toolkit_start(int cell_w, int cell_h, int planes);
// Undoes toolkit_start; nothing when the toolkit is not started.
void toolkit_stop();
extern bool toolkit_started;

// Stops the toolkit, writes the message and a newline on standard output and
// ends the program with status 1.
[[noreturn]] void fatal_exit(const char* message);
