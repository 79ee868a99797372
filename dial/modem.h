// The modem layer: the serial settings from the environment variable
// RS232C, and the port opened, emptied and closed for the dialler, command
// strings sent with their pauses, and waits counted in ticks.
//
// RS232C holds six comma-separated fields, read from the right: speed (1200,
// 2400, 4800, 9600), data bits (7, 8), parity (N, E, O), stop bits (1, 2),
// flow control (NONE, SOFT, HARD) and DTR (ON, OFF); the text forms all
// upper or all lower case. A field that matches nothing keeps its default;
// a value of 127 characters or more, or none, gives all defaults. Uses the
// serial driver and the tick timer only.
#pragma once

#include "dial/serial.h"

constexpr size_t MODEM_ENV_MAX = 127;  // a longer RS232C value is not read
constexpr uint16_t MODEM_TIMER_ID = 1;
constexpr uint16_t MODEM_CHAR_TICKS = 10;  // after each character of a command
constexpr uint16_t MODEM_CR_TICKS = 50;    // after its CR

// The settings of the last modem_open.
extern SerialSettings modem_settings;

// The defaults (300 bit/s, 8 data bits, no parity, 1 stop bit, no flow
// control, DTR on, 512 entries), then what RS232C sets.
void load_serial_settings();
// Applies the RS232C value `value` to `s` (the parsing step alone).
void apply_serial_settings(SerialSettings* s, const char* value);
SerialSettings default_serial_settings();

// 0 when the port is open, else the error of serial_open.
int modem_open();
void modem_close();
// Discards what the modem sent so far.
void modem_flush();
// Each byte of text followed by a pause of 10 ticks, the echo discarded,
// CR, then 50 ticks: 1, or 0 when the device did not take a byte in time
// (the rest is not sent).
int modem_command(const char* text);
// Waits ticks x 10 ms (up to 10 ms more); at once without the tick timer.
int modem_wait(uint16_t ticks);
