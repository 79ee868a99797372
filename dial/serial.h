// The serial port driver: the line settings and their checks, the receive
// ring with software (XON/XOFF) or hardware (RTS) flow control toward the
// far end, XON/XOFF from the far end, polled and interrupt-style sending,
// framing strings, a receive filter, and the modem lines.
//
// The driver keeps the model of the port's USART: a mode byte made of the
// format bits, a command byte (TxEN, DTR, RxE, break, RTS ...) of which it
// keeps a shadow because the register cannot be read, a status byte, and the
// three interrupt sources (receiver ready, transmitter empty, transmitter
// ready). serial_interrupt() is the handler: the receiver thread runs it
// under the interrupt lock whenever an enabled source is pending. The device
// itself is reached through `serial_host` (dial/serial_host.h), named by
// RUFELI_COM (default /dev/ttyS0).
//
// Unlike a bare port, every wait of the main flow for the device ends after
// serial_wait_ms (3 s): a far end that holds XOFF or a device that never becomes
// ready cannot freeze the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct SerialSettings {
    uint16_t mode;        // 1 asynchronous, 0 synchronous
    uint16_t duplex;      // 0 full, 1 half (RTS and transmitter only while sending)
    uint16_t baud;        // 0 ... 8 = 75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200 bit/s
    uint16_t parity;      // 0, SERIAL_ODD, SERIAL_EVEN
    uint16_t data_bits;   // SERIAL_DATA_5 ... SERIAL_DATA_8
    uint16_t stop_bits;   // SERIAL_STOP_1, _1_5, _2 (asynchronous only)
    uint16_t flow;        // SERIAL_FLOW_NONE, _SOFT, _HARD
    uint16_t dtr;         // 1 DTR on while open
    uint16_t sync_chars;  // synchronous mode: low byte first, high byte second (0 = one)
    uint16_t rx_bytes;    // receive buffer size in bytes: rx_bytes / 2 entries
    uint16_t* rx_buffer;  // the caller's receive buffer, or null for the driver's own
};

// Mode byte bits.
enum : uint16_t {
    SERIAL_MODE_ASYNC = 0x02,
    SERIAL_ODD = 0x10,
    SERIAL_EVEN = 0x30,
    SERIAL_DATA_5 = 0x00,
    SERIAL_DATA_6 = 0x04,
    SERIAL_DATA_7 = 0x08,
    SERIAL_DATA_8 = 0x0C,
    SERIAL_STOP_1 = 0x40,
    SERIAL_STOP_1_5 = 0x80,
    SERIAL_STOP_2 = 0xC0,
    SERIAL_SINGLE_SYNC = 0x80,
};

enum : uint16_t { SERIAL_FLOW_NONE = 0, SERIAL_FLOW_SOFT = 1, SERIAL_FLOW_HARD = 2 };

// Command byte bits.
enum : uint8_t {
    SERIAL_CMD_TXEN = 0x01,
    SERIAL_CMD_DTR = 0x02,
    SERIAL_CMD_RXE = 0x04,
    SERIAL_CMD_BREAK = 0x08,
    SERIAL_CMD_ERROR_RESET = 0x10,
    SERIAL_CMD_RTS = 0x20,
    SERIAL_CMD_RESET = 0x40,
    SERIAL_CMD_HUNT = 0x80,
};

// Status byte bits.
enum : uint8_t {
    SERIAL_ST_TXRDY = 0x01,
    SERIAL_ST_RXRDY = 0x02,
    SERIAL_ST_TXEMPTY = 0x04,
    SERIAL_ST_PARITY = 0x08,
    SERIAL_ST_OVERRUN = 0x10,
    SERIAL_ST_FRAMING = 0x20,
    SERIAL_ST_ERRORS = 0x38,
    SERIAL_ST_DSR = 0x80,
};

// Receive ring entries: the byte, and the receiver errors in the high byte.
enum : uint16_t {
    SERIAL_RX_PARITY = 0x0800,
    SERIAL_RX_OVERRUN = 0x1000,
    SERIAL_RX_FRAMING = 0x2000,
    SERIAL_NO_ENTRY = 0xFFFF,  // never stored: a filter drops a byte with it
};

// Interrupt sources.
enum : uint8_t { SERIAL_IRQ_RX = 0x01, SERIAL_IRQ_TXEMPTY = 0x02, SERIAL_IRQ_TXRDY = 0x04 };

constexpr uint8_t SERIAL_XON = 0x11;
constexpr uint8_t SERIAL_XOFF = 0x13;

// Results of serial_open and serial_reconfigure.
enum : int {
    SERIAL_OK = 0,
    SERIAL_E_OPEN = 1,  // serial_open: open already; serial_reconfigure: not open
    SERIAL_E_MODE = 2,
    SERIAL_E_DUPLEX = 3,
    SERIAL_E_BAUD = 4,
    SERIAL_E_PARITY = 5,
    SERIAL_E_DATA_BITS = 6,
    SERIAL_E_STOP_BITS = 7,
    SERIAL_E_FLOW = 8,
    SERIAL_E_DTR = 9,
    SERIAL_E_NOMEM = 10,
    SERIAL_E_DEVICE = 11,  // the device cannot be opened or set to the format
};

constexpr int SERIAL_WAIT_MS = 3000;
// Longest wait of the main flow for the device, in milliseconds (tests
// shorten it).
extern int serial_wait_ms;
constexpr size_t SERIAL_FRAMING_MAX = 10;

using SerialFilter = uint16_t (*)(uint16_t entry);

// The driver's state. Everything the handler touches is changed by the main
// flow only with the interrupt lock held.
struct SerialPort {
    bool open;
    uint16_t duplex;
    uint16_t flow;
    uint8_t command_shadow;  // 0 while closed
    uint8_t irq_enables;     // SERIAL_IRQ_...
    // Receive ring.
    uint16_t* ring;
    size_t capacity;
    size_t count;
    size_t write_index;
    size_t read_index;
    bool owns_ring;
    size_t high;      // flow: stop the far end above this many entries
    size_t low;       // ... and let it go on below this many
    bool rx_stopped;  // the far end was told to stop
    bool tx_held;     // the far end sent XOFF
    // Framing around every buffer sent, and the interrupt-style transmission.
    std::array<uint8_t, SERIAL_FRAMING_MAX> prefix;
    std::array<uint8_t, SERIAL_FRAMING_MAX> suffix;
    size_t prefix_len;
    size_t suffix_len;
    uint8_t* tx_buffer;
    size_t tx_next;
    size_t tx_left;  // 0: no transmission in progress
    SerialFilter filter;
};

extern SerialPort serial_port;

int serial_open(const SerialSettings& s);
// New line settings for the open port; the ring keeps its buffer.
int serial_reconfigure(const SerialSettings& s);
void serial_close();

size_t serial_rx_count();
// The next entry; SERIAL_NO_ENTRY when none came within serial_wait_ms.
uint16_t serial_getc();
void serial_flush_rx();
// Sends one byte once the far end allows it and the device is ready: 1, or
// 0 when that did not happen within serial_wait_ms (the byte is not sent).
int serial_putc(uint8_t byte);
// Prefix, data and suffix, polled: 1, or 0 when a byte could not be sent.
int serial_write(const uint8_t* data, size_t n);
// Starts sending prefix, data and suffix under the handler: 0 started, 1 no
// memory, 2 the previous transmission did not end within serial_wait_ms.
int serial_send(const uint8_t* data, size_t n);
void serial_set_flow(uint16_t mode);
// Each string at most SERIAL_FRAMING_MAX bytes (longer ones are cut).
void serial_set_framing(const uint8_t* prefix, size_t prefix_len, const uint8_t* suffix, size_t suffix_len);
void serial_set_filter(SerialFilter filter);
void serial_hunt();

// 1 when the line is active. While the port is closed they read 0: opening
// a serial device on this host raises DTR and RTS, so the lines are not
// looked at behind the user's back.
int serial_dsr();
int serial_cts();
int serial_dcd();
int serial_ri();
uint8_t serial_status();
void serial_set_dtr(int on);
void serial_set_rts(int on);
void serial_set_break(int on);
// command_shadow = (command_shadow & ~mask) | (value & mask), given to the port.
void serial_command(uint8_t value, uint8_t mask);

// The handler: one run takes at most one received byte and sends at most
// one byte. Called with the interrupt lock held.
void serial_interrupt();

// The device RUFELI_COM names, or /dev/ttyS0.
const char* serial_device_name();
