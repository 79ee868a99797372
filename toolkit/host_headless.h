// What the headless backend offers tests beyond the HostBackend record.
#pragma once

// Console bells rung since the program started.
extern int headless_beep_count;
