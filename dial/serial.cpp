// The serial port driver over the USART model of dial/serial.h: settings
// checks, open and close, the receive ring and its flow control, sending,
// and the handler that the receiver thread runs.
//
// The port's registers become a few host operations: the mode byte sets the
// device's speed and character format, the command byte its DTR, RTS and
// break lines (internal reset drops them; error reset and hunt mode have no
// counterpart, as the host reports errors with each byte and runs
// asynchronously only), and the status byte is made of what the device
// reports. "Interrupts off" is the interrupt lock of dial/interrupts.h.
#include "dial/serial.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "dial/interrupts.h"
#include "dial/serial_host.h"
#include "toolkit/settings.h"

SerialPort serial_port{};
int serial_wait_ms = SERIAL_WAIT_MS;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int BITS_PER_SECOND[9] = {75, 150, 300, 600, 1200, 2400, 4800, 9600, 19200};
constexpr auto WAIT_STEP = std::chrono::milliseconds(1);

SerialPort& P = serial_port;

// The byte in the receive register with its errors, -1 when none.
int received = -1;
std::thread receiver;
bool receiver_stop = false;

struct PortBytes {
    uint8_t mode;
    uint8_t command;
    int bits_per_second;
};

// --- The USART model --------------------------------------------------------

void usart_command(uint8_t c) {
    if (c & SERIAL_CMD_RESET) {
        serial_host->set_control(false, false, false);
        return;
    }
    serial_host->set_control(c & SERIAL_CMD_DTR, c & SERIAL_CMD_RTS, c & SERIAL_CMD_BREAK);
}

bool usart_mode(uint8_t m, int bits_per_second) {
    SerialFormat f{};
    f.bits_per_second = bits_per_second;
    f.data_bits = 5 + ((m >> 2) & 3);
    f.parity = !(m & SERIAL_ODD) ? SERIAL_PARITY_NONE : (m & 0x20) ? SERIAL_PARITY_EVEN : SERIAL_PARITY_ODD;
    f.stop_bits = (m & SERIAL_STOP_2) == SERIAL_STOP_1 ? 1 : 2;
    return serial_host->set_format(f);
}

// The receiver takes the next byte into its register when it is empty; with
// the receiver disabled a byte that comes in is lost.
void usart_poll_receiver() {
    if (received < 0) received = serial_host->receive();
    if (!(P.command_shadow & SERIAL_CMD_RXE)) received = -1;
}

uint8_t usart_status() {
    uint8_t st = 0;
    if (received >= 0) st |= uint8_t(SERIAL_ST_RXRDY | ((received >> 8) & SERIAL_ST_ERRORS));
    // The transmitter takes bytes only while enabled.
    if ((P.command_shadow & SERIAL_CMD_TXEN) && serial_host->can_send()) st |= SERIAL_ST_TXRDY;
    if (serial_host->sent_all()) st |= SERIAL_ST_TXEMPTY;
    return st;
}

uint8_t usart_take() {
    const uint8_t v = uint8_t(received & 0xFF);
    received = -1;
    return v;
}

// --- Settings ---------------------------------------------------------------

// Checks s in the order of the error codes and builds the mode and command
// bytes. duplex, flow and the thresholds are remembered as the checks pass,
// so a later failure leaves them changed. Runs under the lock: the handler
// reads what it remembers.
int check_and_build(const SerialSettings& s, PortBytes* out) {
    uint8_t m = 0, c = 0;
    if (s.mode == 1) {
        m |= SERIAL_MODE_ASYNC;
    } else if (s.mode != 0) {
        return SERIAL_E_MODE;
    }
    if (s.duplex == 0) {
        c |= SERIAL_CMD_TXEN | SERIAL_CMD_RXE | SERIAL_CMD_RTS;
    } else if (s.duplex == 1) {
        c |= SERIAL_CMD_RXE;
    } else {
        return SERIAL_E_DUPLEX;
    }
    P.duplex = s.duplex;
    if (s.baud > 8) return SERIAL_E_BAUD;
    if (s.parity != 0 && s.parity != SERIAL_ODD && s.parity != SERIAL_EVEN) return SERIAL_E_PARITY;
    m |= uint8_t(s.parity);
    if (s.data_bits != SERIAL_DATA_5 && s.data_bits != SERIAL_DATA_6 && s.data_bits != SERIAL_DATA_7 &&
        s.data_bits != SERIAL_DATA_8)
        return SERIAL_E_DATA_BITS;
    m |= uint8_t(s.data_bits);
    if (s.mode == 1) {
        if (s.stop_bits != SERIAL_STOP_1 && s.stop_bits != SERIAL_STOP_1_5 && s.stop_bits != SERIAL_STOP_2)
            return SERIAL_E_STOP_BITS;
        m |= uint8_t(s.stop_bits);
    } else if ((s.sync_chars >> 8) == 0) {
        m |= SERIAL_SINGLE_SYNC;
    }
    if (s.flow > SERIAL_FLOW_HARD) return SERIAL_E_FLOW;
    P.flow = s.flow;
    P.high = size_t(s.rx_bytes / 8) * 3;
    P.low = s.rx_bytes / 8;
    P.rx_stopped = false;
    P.tx_held = false;
    if (s.dtr == 1) {
        c |= SERIAL_CMD_DTR;
    } else if (s.dtr != 0) {
        return SERIAL_E_DTR;
    }
    *out = {m, c, BITS_PER_SECOND[s.baud]};
    return SERIAL_OK;
}

// Mode byte, then the command byte with error reset and hunt.
bool program_usart(const PortBytes& b) {
    if (!usart_mode(b.mode, b.bits_per_second)) return false;
    P.command_shadow = b.command;
    usart_command(b.command | SERIAL_CMD_ERROR_RESET | SERIAL_CMD_HUNT);
    return true;
}

void empty_ring() {
    P.count = 0;
    P.write_index = 0;
    P.read_index = 0;
}

void release_ring() {
    if (P.owns_ring) delete[] P.ring;
    P.ring = nullptr;
    P.owns_ring = false;
}

// --- The handler ------------------------------------------------------------

void set_command_bits(uint8_t bits, bool on) {
    P.command_shadow = on ? uint8_t(P.command_shadow | bits) : uint8_t(P.command_shadow & ~bits);
    usart_command(P.command_shadow);
}

void store_entry(uint16_t v, uint8_t st) {
    if (P.count >= P.capacity) return;  // a full ring drops the byte without notice
    P.ring[P.write_index] = v;
    if (++P.write_index == P.capacity) P.write_index = 0;
    ++P.count;
    if (P.rx_stopped || P.count <= P.high) return;
    if (P.flow == SERIAL_FLOW_SOFT && (st & SERIAL_ST_TXRDY)) {
        serial_host->send(SERIAL_XOFF);  // when not ready now, again with the next byte
        P.rx_stopped = true;
    } else if (P.flow == SERIAL_FLOW_HARD) {
        set_command_bits(SERIAL_CMD_RTS, false);
        P.rx_stopped = true;
    }
}

// XON/XOFF are tested on the whole entry: with an error bit they are data.
void receive_step(uint8_t st) {
    uint16_t v = usart_take();
    if (st & SERIAL_ST_ERRORS) {
        usart_command(P.command_shadow | SERIAL_CMD_ERROR_RESET);
        v = uint16_t(v | ((st & SERIAL_ST_ERRORS) << 8));
    }
    if (P.filter != nullptr) v = P.filter(v);
    if (v == SERIAL_NO_ENTRY) return;
    if (P.flow == SERIAL_FLOW_SOFT && (v == SERIAL_XOFF || v == SERIAL_XON)) {
        P.tx_held = v == SERIAL_XOFF;
        if (P.tx_left > 0) set_command_bits(SERIAL_CMD_TXEN, !P.tx_held);
        return;
    }
    store_entry(v, st);
}

// The buffer is released here, by the receiver thread; the host's allocator
// serves both threads.
void send_step() {
    if (!serial_host->send(P.tx_buffer[P.tx_next])) return;
    ++P.tx_next;
    if (--P.tx_left > 0) return;
    if (P.duplex == 1) set_command_bits(SERIAL_CMD_TXEN, false);
    P.irq_enables = uint8_t((P.irq_enables & ~SERIAL_IRQ_TXRDY) | SERIAL_IRQ_TXEMPTY);
    delete[] P.tx_buffer;
    P.tx_buffer = nullptr;
}

bool interrupt_pending() {
    usart_poll_receiver();
    const uint8_t st = usart_status();
    return ((P.irq_enables & SERIAL_IRQ_RX) && (st & SERIAL_ST_RXRDY)) ||
        ((P.irq_enables & SERIAL_IRQ_TXEMPTY) && (st & SERIAL_ST_TXEMPTY)) ||
        ((P.irq_enables & SERIAL_IRQ_TXRDY) && (st & SERIAL_ST_TXRDY));
}

// The receiver thread: waits for the device, then runs the handler under
// the lock while one of the enabled sources is pending.
void receiver_main() {
    InterruptsOff lock = interrupts_off();
    while (!receiver_stop) {
        while (interrupt_pending()) serial_interrupt();
        const bool sending = P.irq_enables & SERIAL_IRQ_TXRDY;
        const int ms = (P.irq_enables & (SERIAL_IRQ_TXRDY | SERIAL_IRQ_TXEMPTY)) ? 1 : 10;
        lock.unlock();
        serial_host->wait(sending, ms);
        lock.lock();
    }
}

// Waits, without the lock, until ready() holds under it: false after
// serial_wait_ms. ready() runs with the lock held.
template <typename Ready>
bool wait_for(Ready ready) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(serial_wait_ms);
    for (;;) {
        {
            InterruptsOff lock = interrupts_off();
            if (ready()) return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(WAIT_STEP);
    }
}

int line(int which) {
    if (!P.open) return 0;
    return (serial_host->lines() & which) ? 1 : 0;
}

}  // namespace

const SerialHost* serial_host = &serial_posix_host;

const char* serial_device_name() {
    const char* name = settings_get(SETTING_COM);
    return name != nullptr && name[0] != '\0' ? name : "/dev/ttyS0";
}

void serial_interrupt() {
    usart_poll_receiver();
    const uint8_t st = usart_status();
    if (st & SERIAL_ST_RXRDY) receive_step(st);
    if ((P.irq_enables & SERIAL_IRQ_TXEMPTY) && (st & SERIAL_ST_TXEMPTY)) {
        P.irq_enables &= uint8_t(~SERIAL_IRQ_TXEMPTY);
        if (P.duplex == 1) {
            P.command_shadow = uint8_t((P.command_shadow & 0xDB) | SERIAL_CMD_RXE);  // RTS off, receiver on
            usart_command(P.command_shadow);
        }
    }
    if (P.tx_left > 0 && (st & SERIAL_ST_TXRDY)) send_step();
}

int serial_open(const SerialSettings& s) {
    InterruptsOff lock = interrupts_off();
    if (P.open) return SERIAL_E_OPEN;
    PortBytes bytes{};
    if (const int e = check_and_build(s, &bytes); e != SERIAL_OK) return e;
    lock.unlock();
    P.capacity = s.rx_bytes / 2;
    P.ring = s.rx_buffer;
    P.owns_ring = false;
    if (P.ring == nullptr) {
        P.ring = new (std::nothrow) uint16_t[P.capacity];
        if (P.ring == nullptr) return SERIAL_E_NOMEM;
        P.owns_ring = true;
    }
    if (!serial_host->open(serial_device_name())) {
        release_ring();
        return SERIAL_E_DEVICE;
    }
    lock.lock();
    P.irq_enables = 0;
    usart_command(SERIAL_CMD_RESET);
    received = -1;
    if (!program_usart(bytes)) {
        P.command_shadow = 0;
        serial_host->close();
        release_ring();
        return SERIAL_E_DEVICE;
    }
    empty_ring();
    receiver_stop = false;
    receiver = std::thread(receiver_main);
    P.irq_enables = SERIAL_IRQ_RX;
    P.open = true;
    return SERIAL_OK;
}

int serial_reconfigure(const SerialSettings& s) {
    InterruptsOff lock = interrupts_off();
    if (!P.open) return SERIAL_E_OPEN;
    PortBytes bytes{};
    if (const int e = check_and_build(s, &bytes); e != SERIAL_OK) return e;
    P.irq_enables = 0;
    usart_command(SERIAL_CMD_RESET);
    const bool programmed = program_usart(bytes);
    empty_ring();
    P.irq_enables = SERIAL_IRQ_RX;
    return programmed ? SERIAL_OK : SERIAL_E_DEVICE;
}

void serial_close() {
    InterruptsOff lock = interrupts_off();
    if (!P.open) return;
    usart_command(SERIAL_CMD_RESET);  // DTR and RTS go off
    P.irq_enables = 0;
    receiver_stop = true;
    lock.unlock();
    receiver.join();
    lock.lock();
    serial_host->close();
    release_ring();
    delete[] P.tx_buffer;  // a transmission cut short by the close
    P.tx_buffer = nullptr;
    P.tx_left = 0;
    received = -1;
    P.command_shadow = 0;
    P.open = false;
}

size_t serial_rx_count() {
    InterruptsOff lock = interrupts_off();
    return P.count;
}

uint16_t serial_getc() {
    if (!wait_for([] { return P.count > 0; })) return SERIAL_NO_ENTRY;
    InterruptsOff lock = interrupts_off();
    const uint16_t v = P.ring[P.read_index];
    if (++P.read_index == P.capacity) P.read_index = 0;
    --P.count;
    if (P.rx_stopped && P.count < P.low) {
        if (P.flow == SERIAL_FLOW_SOFT) serial_host->send(SERIAL_XON);
        if (P.flow == SERIAL_FLOW_HARD) set_command_bits(SERIAL_CMD_RTS, true);
        P.rx_stopped = false;
    }
    return v;
}

void serial_flush_rx() {
    InterruptsOff lock = interrupts_off();
    empty_ring();
}

int serial_putc(uint8_t byte) {
    if (!P.open) return 0;
    if (!wait_for([] { return P.open && !P.tx_held && (usart_status() & SERIAL_ST_TXRDY); })) return 0;
    return serial_host->send(byte) ? 1 : 0;
}

int serial_write(const uint8_t* data, size_t n) {
    if (n == 0) return 1;
    if (P.duplex == 1) serial_command(SERIAL_CMD_TXEN | SERIAL_CMD_RTS, 0x25);
    bool sent = true;
    for (size_t i = 0; sent && i < P.prefix_len; ++i) sent = serial_putc(P.prefix[i]);
    for (size_t i = 0; sent && i < n; ++i) sent = serial_putc(data[i]);
    for (size_t i = 0; sent && i < P.suffix_len; ++i) sent = serial_putc(P.suffix[i]);
    if (P.duplex == 1) {
        serial_command(0x00, SERIAL_CMD_TXEN);
        if (!wait_for([] { return serial_host->sent_all(); })) sent = false;
        serial_command(SERIAL_CMD_RXE, SERIAL_CMD_RXE | SERIAL_CMD_RTS);
    }
    return sent ? 1 : 0;
}

int serial_send(const uint8_t* data, size_t n) {
    if (n == 0) return 0;
    const size_t total = P.prefix_len + n + P.suffix_len;
    uint8_t* buffer = new (std::nothrow) uint8_t[total];
    if (buffer == nullptr) return 1;
    std::memcpy(buffer, P.prefix.data(), P.prefix_len);
    std::memcpy(buffer + P.prefix_len, data, n);
    std::memcpy(buffer + P.prefix_len + n, P.suffix.data(), P.suffix_len);
    if (!wait_for([] { return P.tx_left == 0; })) {
        delete[] buffer;
        return 2;
    }
    InterruptsOff lock = interrupts_off();
    P.tx_buffer = buffer;
    P.tx_next = 0;
    P.tx_left = total;
    if (P.duplex == 1) set_command_bits(SERIAL_CMD_TXEN | SERIAL_CMD_RTS, true);
    P.irq_enables |= SERIAL_IRQ_TXRDY;
    return 0;
}

void serial_set_flow(uint16_t mode) {
    InterruptsOff lock = interrupts_off();
    P.flow = mode;
}

void serial_set_framing(const uint8_t* prefix, size_t prefix_len, const uint8_t* suffix, size_t suffix_len) {
    P.prefix_len = prefix_len < SERIAL_FRAMING_MAX ? prefix_len : SERIAL_FRAMING_MAX;
    P.suffix_len = suffix_len < SERIAL_FRAMING_MAX ? suffix_len : SERIAL_FRAMING_MAX;
    if (P.prefix_len > 0) std::memcpy(P.prefix.data(), prefix, P.prefix_len);
    if (P.suffix_len > 0) std::memcpy(P.suffix.data(), suffix, P.suffix_len);
}

void serial_set_filter(SerialFilter filter) {
    InterruptsOff lock = interrupts_off();
    P.filter = filter;
}

void serial_hunt() {
    InterruptsOff lock = interrupts_off();
    if (P.open) usart_command(P.command_shadow | SERIAL_CMD_HUNT);
}

uint8_t serial_status() {
    InterruptsOff lock = interrupts_off();
    if (!P.open) return 0;
    uint8_t st = usart_status();
    if (serial_host->lines() & SERIAL_LINE_DSR) st |= SERIAL_ST_DSR;
    return st;
}

int serial_dsr() { return (serial_status() & SERIAL_ST_DSR) ? 1 : 0; }
int serial_cts() { return line(SERIAL_LINE_CTS); }
int serial_dcd() { return line(SERIAL_LINE_DCD); }
int serial_ri() { return line(SERIAL_LINE_RI); }

void serial_command(uint8_t value, uint8_t mask) {
    InterruptsOff lock = interrupts_off();
    if (!P.open) return;  // the shadow stays 0 while closed
    P.command_shadow = uint8_t((P.command_shadow & ~mask) | (value & mask));
    usart_command(P.command_shadow);
}

void serial_set_dtr(int on) { serial_command(on ? SERIAL_CMD_DTR : 0, SERIAL_CMD_DTR); }
void serial_set_rts(int on) { serial_command(on ? SERIAL_CMD_RTS : 0, SERIAL_CMD_RTS); }
void serial_set_break(int on) { serial_command(on ? SERIAL_CMD_BREAK : 0, SERIAL_CMD_BREAK); }
