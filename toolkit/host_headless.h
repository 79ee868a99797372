// What the headless backend offers tests beyond the HostBackend record.
#pragma once

#include <string>

// Console bells rung since the program started.
extern int headless_beep_count;
// The text the program last put on the clipboard (UTF-8).
extern std::string headless_clipboard;
