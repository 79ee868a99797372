// The program takes no arguments; only --version and --help are answered
// (for the desktop and the package tools), every other argument is ignored.
#pragma once

#include <string>

// What the arguments ask for: COMMAND_LINE_RUN to start the program, else
// the exit status after the answer was written on standard output.
constexpr int COMMAND_LINE_RUN = -1;
int command_line_answer(int argc, char** argv);

// The installed README beside the program (PREFIX/share/doc/orneka/ for
// PREFIX/bin/orneka); empty when it is not there.
std::string command_line_readme_path();
