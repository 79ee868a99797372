// The program's spine: the start-up sequence (run at launch and again after
// the DOS shell), the main loop with its exit confirmation, the orderly
// shutdown with its banner, and the DOS shell. The state it sets up for the
// card screens is in app_state.h.
#pragma once

#include <string>

#include "app/app_state.h"

// ---------------------------------------------------------------------------
// Start-up, main loop, shutdown

void app_set_defaults();
void app_screen_setup();
void app_draw_title_line();
// Returns 1 when the screen is up and the card file open; every failure ends
// the program (status 255 when creation was declined, 1 when fatal).
int app_startup();
// Closes every table, hands the screen back, writes the banner.
void app_shutdown();
// Shutdown, the user's command interpreter, start-up again.
void run_dos_shell();
// The program: start-up, main loop, shutdown; returns the exit status.
int app_main();

// ---------------------------------------------------------------------------
// The DOS shell on this host (shell_host.cpp)

// The user's interpreter: $SHELL when it is an absolute path to an
// executable, else /bin/sh.
std::string shell_interpreter_path();
// Runs the interpreter as a waited-for child: on the terminal when standard
// input is one, else inside x-terminal-emulator, else not at all.
void shell_run_interpreter();
