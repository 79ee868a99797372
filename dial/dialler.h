// Dialling a card's telephone number through the modem, and the display of
// the modem lines in a window's top row. The serial driver and the modem
// layer are not built yet: these are the points where the detail view hands
// a number over, and for now nothing is dialled and nothing is shown.
#pragma once

struct Window;

// Dials `number` (NUL-terminated, never empty) of card field `field` while w
// shows the card. 1 when the dialling sequence ran, 0 when it did not start.
int dial_number(Window* w, int field, const char* number);

// Writes the state of the modem lines DSR, CTS and DCD in w's top row at the
// right; 1.
int show_line_status(Window* w);
