// The serial device on Linux: a tty opened without becoming the controlling
// terminal, set raw with termios, its DTR, RTS and break driven and its
// DSR, CTS, DCD and RI lines read with the modem-control ioctls.
//
// Receiver errors come marked in the byte stream (PARMRK: FFh 00h byte, and
// FFh FFh for a data byte FFh); the driver's error counters (TIOCGICOUNT),
// where the device keeps them, tell a framing error or a break from a parity
// error and report overruns. A device without modem lines (a pseudo-terminal,
// some adapters) reads as a three-wire cable with the usual loop-backs: DSR
// follows DTR, CTS follows RTS, DCD and RI stay off.
#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstddef>

#include "dial/serial.h"
#include "dial/serial_host.h"

namespace {

int fd = -1;
bool dtr_on = false, rts_on = false, break_on = false;
bool parity_on = false;

// Bytes read from the device and not yet taken; receiver thread only.
std::array<uint8_t, 256> inbox;
size_t inbox_pos = 0, inbox_len = 0;
int mark_state = 0;  // 0 plain, 1 after FFh, 2 after FFh 00h
bool have_counts = false;
serial_icounter_struct counts{};
uint16_t overrun_pending = 0;

speed_t speed_of(int bits_per_second) {
    switch (bits_per_second) {
    case 75: return B75;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    default: return B0;
    }
}

// The device's error counters since the last look: the errors they add.
uint16_t counted_errors(bool marked) {
    serial_icounter_struct now{};
    if (!have_counts || ioctl(fd, TIOCGICOUNT, &now) != 0) {
        if (!marked) return 0;
        return parity_on ? SERIAL_RX_PARITY : SERIAL_RX_FRAMING;
    }
    uint16_t errors = 0;
    if (now.overrun != counts.overrun || now.buf_overrun != counts.buf_overrun) errors |= SERIAL_RX_OVERRUN;
    if (marked) {
        if (now.frame != counts.frame || now.brk != counts.brk) errors |= SERIAL_RX_FRAMING;
        if (now.parity != counts.parity) errors |= SERIAL_RX_PARITY;
        if (!(errors & (SERIAL_RX_FRAMING | SERIAL_RX_PARITY)))
            errors |= parity_on ? SERIAL_RX_PARITY : SERIAL_RX_FRAMING;
    }
    counts = now;
    return errors;
}

bool refill() {
    const ssize_t n = read(fd, inbox.data(), inbox.size());
    if (n <= 0) return false;
    inbox_pos = 0;
    inbox_len = size_t(n);
    overrun_pending |= counted_errors(false);
    return true;
}

int posix_receive() {
    for (;;) {
        if (inbox_pos == inbox_len && !refill()) return -1;
        const uint8_t b = inbox[inbox_pos++];
        if (mark_state == 0 && b == 0xFF) {
            mark_state = 1;
            continue;
        }
        if (mark_state == 1 && b == 0x00) {
            mark_state = 2;
            continue;
        }
        uint16_t errors = overrun_pending;
        overrun_pending = 0;
        if (mark_state == 2) errors |= counted_errors(true);
        mark_state = 0;
        return b | errors;  // after FFh, FFh is the data byte FFh
    }
}

void apply_lines() {
    int bits = TIOCM_DTR;
    ioctl(fd, dtr_on ? TIOCMBIS : TIOCMBIC, &bits);
    bits = TIOCM_RTS;
    ioctl(fd, rts_on ? TIOCMBIS : TIOCMBIC, &bits);
}

bool posix_open(const char* path) {
    fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!isatty(fd)) {
        ::close(fd);
        fd = -1;
        return false;
    }
    ioctl(fd, TIOCEXCL);  // no second program on the line while we dial
    tcflush(fd, TCIOFLUSH);
    inbox_pos = inbox_len = 0;
    mark_state = 0;
    overrun_pending = 0;
    have_counts = ioctl(fd, TIOCGICOUNT, &counts) == 0;
    dtr_on = rts_on = break_on = false;
    return true;
}

bool posix_sent_all() {
    int queued = 0;
    if (fd < 0) return true;
    return ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0;
}

// Bytes still queued for the line get a moment to go out before the close;
// what a held line keeps after that is dropped, so that the close never
// waits on the far end. Flushing the output of a pseudo-terminal would also
// drop what its other side has not read yet.
void drain_briefly() {
    for (int i = 0; i < 100 && !posix_sent_all(); ++i) usleep(10000);
    tcflush(fd, posix_sent_all() ? TCIFLUSH : TCIOFLUSH);
}

void posix_close() {
    if (fd < 0) return;
    drain_briefly();
    ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
}

bool posix_set_format(const SerialFormat& f) {
    termios t{};
    const speed_t speed = speed_of(f.bits_per_second);
    if (fd < 0 || speed == B0 || tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_iflag &= tcflag_t(~(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY));
    t.c_iflag |= INPCK | PARMRK;  // errors marked in the stream, framing errors too
    t.c_cflag &= tcflag_t(~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS));
    static constexpr tcflag_t SIZES[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= SIZES[(f.data_bits - 5) & 3] | CLOCAL | CREAD | HUPCL;
    if (f.parity != SERIAL_PARITY_NONE) t.c_cflag |= PARENB;
    if (f.parity == SERIAL_PARITY_ODD) t.c_cflag |= PARODD;
    if (f.stop_bits == 2) t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
    parity_on = f.parity != SERIAL_PARITY_NONE;
    return true;
}

void posix_set_control(bool dtr, bool rts, bool send_break) {
    if (fd < 0) return;
    dtr_on = dtr;
    rts_on = rts;
    apply_lines();
    if (send_break != break_on) ioctl(fd, send_break ? TIOCSBRK : TIOCCBRK);
    break_on = send_break;
}

int posix_lines() {
    int bits = 0;
    if (fd < 0) return 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
        if (errno != ENOTTY && errno != EINVAL) return 0;  // not "no modem lines": a device that went away
        return (dtr_on ? SERIAL_LINE_DSR : 0) | (rts_on ? SERIAL_LINE_CTS : 0);
    }
    return ((bits & TIOCM_DSR) ? SERIAL_LINE_DSR : 0) | ((bits & TIOCM_CTS) ? SERIAL_LINE_CTS : 0) |
        ((bits & TIOCM_CAR) ? SERIAL_LINE_DCD : 0) | ((bits & TIOCM_RNG) ? SERIAL_LINE_RI : 0);
}

void posix_wait(bool for_send, int ms) {
    if (fd < 0 || inbox_pos < inbox_len) return;
    pollfd p{fd, short(POLLIN | (for_send ? POLLOUT : 0)), 0};
    const int n = poll(&p, 1, ms);
    // A hung-up device is ready at once for ever: wait out the time instead.
    if (n > 0 && !(p.revents & (POLLIN | POLLOUT))) usleep(useconds_t(ms) * 1000);
}

bool posix_can_send() {
    if (fd < 0) return false;
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLOUT);
}

bool posix_send(uint8_t byte) { return fd >= 0 && write(fd, &byte, 1) == 1; }

}  // namespace

const SerialHost serial_posix_host = {
    posix_open,    posix_close, posix_set_format, posix_set_control, posix_lines,
    posix_receive, posix_wait,  posix_can_send,   posix_sent_all,    posix_send,
};
