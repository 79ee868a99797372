// Dialling a card's telephone number, and the display of the modem lines
// in a window's top row.
//
// The dialler opens the port with the RS232C settings, makes sure the modem
// is there (DSR), sends the initialisation command and the dial command of
// the "[MODEM]" section of the configuration file (line 0 and line 1, the
// number and ";H0" appended to line 1) and tells the user to pick up the
// handset. With RUFELI_DIAL=tel the number goes to the desktop as a tel: link
// instead (dial/tel_host.h), in the same window. Uses the toolkit, the
// dialogs, the configuration reader, the modem layer and the tick timer.
#pragma once

#include <cstddef>

struct Window;

constexpr size_t MODEM_LINE_SIZE = 128;  // a "[MODEM]" line is read up to 127 bytes
constexpr int DIAL_END_TICKS = 1000;     // the wait after the dial command: ten seconds
constexpr int TEL_END_TICKS = 200;       // ... and after a tel: hand-over

// Dials `number` (NUL-terminated, never empty) of card field `field` while w
// shows the card: 1 when the dialling sequence ran (dialled, or cancelled by
// the user), 0 when it did not start (not a dialable field, no window, port
// unusable, modem not connected, number refused).
int dial_number(Window* w, int field, const char* number);

// Writes the state of the modem lines DSR, CTS and DCD in w's top row at the
// right (red marks); 1. While the port is closed the lines show off.
int show_line_status(Window* w);

// 1 once the modem's DSR is on; 0 when the user gives up (中止).
int wait_for_modem(Window* w);

// 1 with line n (from 0, comments not counted) of the "[MODEM]" section in
// out (MODEM_LINE_SIZE bytes, zero-filled after the text); 0 when there is
// no such line, no section or no configuration file.
int read_modem_line(int n, char* out);
