// The serial device as the driver sees it: a small record of host
// operations, one device at a time.
//
// The driver (dial/serial.cpp) reaches the device only through
// `serial_host`; the Linux implementation over termios and the modem-control
// ioctls is `serial_posix_host` (dial/serial_posix.cpp), and tests put a
// stand-in device in its place. `receive` is called only with the interrupt
// lock held; the other operations may come from either thread.
#pragma once

#include <cstdint>

// Character format and speed of the line.
struct SerialFormat {
    int bits_per_second;
    int data_bits;  // 5 ... 8
    int parity;     // SERIAL_PARITY_NONE, _ODD, _EVEN
    int stop_bits;  // 1 or 2; 1.5 is asked for as 2
};

enum : int { SERIAL_PARITY_NONE = 0, SERIAL_PARITY_ODD = 1, SERIAL_PARITY_EVEN = 2 };

// Modem lines reported by `lines`.
enum : int {
    SERIAL_LINE_DSR = 0x01,
    SERIAL_LINE_CTS = 0x02,
    SERIAL_LINE_DCD = 0x04,
    SERIAL_LINE_RI = 0x08,
};

struct SerialHost {
    // False when the device cannot be opened or is no serial device.
    bool (*open)(const char* path);
    void (*close)();
    bool (*set_format)(const SerialFormat& format);
    void (*set_control)(bool dtr, bool rts, bool send_break);
    int (*lines)();
    // The next received byte with its receiver errors in the high byte
    // (SERIAL_RX_PARITY, _OVERRUN, _FRAMING), -1 when none is waiting.
    int (*receive)();
    // Blocks until a byte may have been received (or, with for_send, until a
    // byte can be sent), at most ms milliseconds.
    void (*wait)(bool for_send, int ms);
    bool (*can_send)();  // a byte written now is taken at once
    bool (*sent_all)();  // nothing is left to go out on the line
    bool (*send)(uint8_t byte);
};

extern const SerialHost serial_posix_host;
extern const SerialHost* serial_host;  // serial_posix_host unless a test replaced it
