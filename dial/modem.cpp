// The modem layer over the serial driver and the tick timer.
#include "dial/modem.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "dial/timer.h"
#include "toolkit/settings.h"

SerialSettings modem_settings{};

namespace {

using WorkBuffer = std::array<char, MODEM_ENV_MAX + 1>;

// Blanks and tabs, a sign, digits up to the first other byte; no digits
// read as 0. Large values stop growing instead of overflowing.
long read_decimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value < 1000000) value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

bool is(const char* field, const char* upper, const char* lower) {
    return std::strcmp(field, upper) == 0 || std::strcmp(field, lower) == 0;
}

// Field 2 ... 6 of the value, counted from the left.
void apply_field(SerialSettings* s, int field, const char* text) {
    switch (field) {
    case 2:
        if (read_decimal(text) == 7) s->data_bits = SERIAL_DATA_7;
        if (read_decimal(text) == 8) s->data_bits = SERIAL_DATA_8;
        break;
    case 3:
        if (is(text, "N", "n")) s->parity = 0;
        if (is(text, "E", "e")) s->parity = SERIAL_EVEN;
        if (is(text, "O", "o")) s->parity = SERIAL_ODD;
        break;
    case 4:
        if (read_decimal(text) == 1) s->stop_bits = SERIAL_STOP_1;
        if (read_decimal(text) == 2) s->stop_bits = SERIAL_STOP_2;
        break;
    case 5:
        if (is(text, "NONE", "none")) s->flow = SERIAL_FLOW_NONE;
        if (is(text, "SOFT", "soft")) s->flow = SERIAL_FLOW_SOFT;
        if (is(text, "HARD", "hard")) s->flow = SERIAL_FLOW_HARD;
        break;
    case 6:
        if (is(text, "ON", "on")) s->dtr = 1;
        if (is(text, "OFF", "off")) s->dtr = 0;
        break;
    }
}

void apply_speed(SerialSettings* s, const char* text) {
    switch (read_decimal(text)) {
    case 1200: s->baud = 4; break;
    case 2400: s->baud = 5; break;
    case 4800: s->baud = 6; break;
    case 9600: s->baud = 7; break;
    }
}

}  // namespace

SerialSettings default_serial_settings() {
    SerialSettings s{};
    s.mode = 1;
    s.duplex = 0;
    s.baud = 2;
    s.parity = 0;
    s.data_bits = SERIAL_DATA_8;
    s.stop_bits = SERIAL_STOP_1;
    s.flow = SERIAL_FLOW_NONE;
    s.dtr = 1;
    s.sync_chars = 0;
    s.rx_bytes = 1024;
    s.rx_buffer = nullptr;
    return s;
}

// From the right: the text after the last comma is field 6, and so on down
// to field 2; what is left before the fifth comma is the speed.
void apply_serial_settings(SerialSettings* s, const char* value) {
    if (value == nullptr || std::strlen(value) >= MODEM_ENV_MAX) return;
    WorkBuffer work{};
    std::memcpy(work.data(), value, std::strlen(value));
    for (int field = 6; field >= 2; --field) {
        char* comma = std::strrchr(work.data(), ',');
        if (comma == nullptr) return;
        apply_field(s, field, comma + 1);
        *comma = '\0';
    }
    apply_speed(s, work.data());
}

void load_serial_settings() {
    modem_settings = default_serial_settings();
    apply_serial_settings(&modem_settings, settings_get(SETTING_RS232C));
}

int modem_open() {
    load_serial_settings();
    return serial_open(modem_settings);
}

void modem_close() { serial_close(); }

void modem_flush() { serial_flush_rx(); }

int modem_command(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (!serial_putc(uint8_t(*p))) return 0;
        modem_wait(MODEM_CHAR_TICKS);
    }
    modem_flush();
    if (!serial_putc('\r')) return 0;
    modem_wait(MODEM_CR_TICKS);
    return 1;
}

int modem_wait(uint16_t ticks) {
    if (timer_set(MODEM_TIMER_ID, ticks) != 0) return 1;
    while (!timer_expired(MODEM_TIMER_ID)) timer_wait_tick();
    return 1;
}
