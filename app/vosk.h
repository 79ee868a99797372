// The program's spine: application state shared by the card screens, the
// start-up sequence (run at launch and again after the DOS shell), the main
// loop with its exit confirmation, the orderly shutdown with its banner, and
// the DOS shell.
#pragma once

#include <string>

// ---------------------------------------------------------------------------
// The DOS shell on this host (shell_host.cpp)

// The user's interpreter: $SHELL when it is an absolute path to an
// executable, else /bin/sh.
std::string shell_interpreter_path();
// First absolute PATH entry holding an executable `name`; empty when none.
std::string shell_find_on_path(const char* name);
// Runs the interpreter as a waited-for child: on the terminal when standard
// input is one, else inside x-terminal-emulator, else not at all.
void shell_run_interpreter();
