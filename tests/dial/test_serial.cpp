// The serial driver over a stand-in device: settings checks, the receive
// ring and its flow control in both directions, errors in the entries,
// interrupt-style sending, and the bounded waits of the main flow.
#include <string>
#include <vector>

#include "dial/interrupts.h"
#include "fake_serial.h"

namespace {

// Value-initialised, so parity, flow, duplex and rx_buffer start at zero: no parity, no flow
// control, full duplex, the driver's own ring. Tests change single fields from here, so these
// settings must stay ones that serial_open accepts.
SerialSettings defaults() {
    SerialSettings s{};
    s.mode = 1;
    s.baud = 2;
    s.data_bits = SERIAL_DATA_8;
    s.stop_bits = SERIAL_STOP_1;
    s.dtr = 1;
    s.rx_bytes = 1024;
    return s;
}

SerialSettings with_flow(uint16_t flow) {
    SerialSettings s = defaults();
    s.flow = flow;
    return s;
}

// Asks for the count before each read. On an empty ring serial_getc gives SERIAL_NO_ENTRY, which
// would otherwise end up in the result as if it had been received.
std::vector<uint16_t> drain() {
    std::vector<uint16_t> out;
    while (serial_rx_count() > 0) out.push_back(serial_getc());
    return out;
}

using Serial = SerialTest;

TEST_F(Serial, DefaultsGiveTheLineFormatAndRaiseDtrAndRts) {
    ASSERT_EQ(serial_open(defaults()), SERIAL_OK);
    // The baud field is a code, not a speed: 2 stands for 300 bits per second here, and 7 for 9600
    // in the reconfigure test.
    EXPECT_EQ(device.format.bits_per_second, 300);
    EXPECT_EQ(device.format.data_bits, 8);
    EXPECT_EQ(device.format.parity, SERIAL_PARITY_NONE);
    EXPECT_EQ(device.format.stop_bits, 1);
    EXPECT_EQ(serial_port.command_shadow, 0x27);
    EXPECT_TRUE(device.dtr && device.rts);
    // An entry takes two bytes, so rx_bytes of 1024 makes 512 entries. The high mark is three
    // quarters of that, 384, and the low mark one quarter, 128.
    EXPECT_EQ(serial_port.high, 384u);
    EXPECT_EQ(serial_port.low, 128u);
    EXPECT_EQ(serial_dsr(), 1);
    EXPECT_EQ(serial_cts(), 1);
    EXPECT_EQ(serial_dcd(), 0);

    EXPECT_EQ(serial_open(defaults()), SERIAL_E_OPEN);  // the second open changes nothing
    EXPECT_EQ(device.opens, 1);
    serial_close();
    EXPECT_FALSE(device.dtr || device.rts);
    EXPECT_EQ(serial_port.command_shadow, 0);
    EXPECT_EQ(serial_dsr(), 0);  // closed: the lines read off
    serial_close();              // closed already: nothing
    EXPECT_EQ(device.opens, 1);
}

// Each case spoils otherwise good settings, so the code returned names the check that failed. The
// last two set several fields: a bad baud is reported before a bad DTR, and in mode 0 a stop_bits
// of 0 gets past its check, so the bad DTR is what comes back.
TEST_F(Serial, SettingsAreCheckedInOrderAndEarlierOnesStayRemembered) {
    struct Case {
        const char* what;
        void (*change)(SerialSettings&);
        int code;
    };
    const Case cases[] = {
        {"mode", [](SerialSettings& s) { s.mode = 2; }, SERIAL_E_MODE},
        {"duplex", [](SerialSettings& s) { s.duplex = 2; }, SERIAL_E_DUPLEX},
        {"baud", [](SerialSettings& s) { s.baud = 9; }, SERIAL_E_BAUD},
        {"parity", [](SerialSettings& s) { s.parity = 0x20; }, SERIAL_E_PARITY},
        {"data bits", [](SerialSettings& s) { s.data_bits = 2; }, SERIAL_E_DATA_BITS},
        {"stop bits", [](SerialSettings& s) { s.stop_bits = 0; }, SERIAL_E_STOP_BITS},
        {"flow", [](SerialSettings& s) { s.flow = 3; }, SERIAL_E_FLOW},
        {"dtr", [](SerialSettings& s) { s.dtr = 2; }, SERIAL_E_DTR},
        {"first fault wins", [](SerialSettings& s) { s.baud = 9, s.dtr = 2; }, SERIAL_E_BAUD},
        {"sync mode ignores stop bits", [](SerialSettings& s) { s.mode = 0, s.stop_bits = 0, s.dtr = 2; },
         SERIAL_E_DTR},
    };
    for (const Case& c : cases) {
        SerialSettings s = defaults();
        c.change(s);
        EXPECT_EQ(serial_open(s), c.code) << c.what;
    }
    EXPECT_EQ(device.opens, 0);  // the port stayed untouched

    // A refused open leaves the fields it had already taken in the port, so the port is cleared
    // before looking at what the next refusal leaves behind.
    serial_port = SerialPort{};
    SerialSettings s = defaults();
    // Only dtr is wrong, and it is checked after the others, so duplex, flow and the ring size are
    // already taken when the open fails. The 80 bytes are 40 entries, which puts the high mark at
    // 30.
    s.duplex = 1, s.flow = SERIAL_FLOW_HARD, s.rx_bytes = 80, s.dtr = 7;
    EXPECT_EQ(serial_open(s), SERIAL_E_DTR);
    EXPECT_EQ(serial_port.duplex, 1);
    EXPECT_EQ(serial_port.flow, SERIAL_FLOW_HARD);
    EXPECT_EQ(serial_port.high, 30u);
    s = defaults();
    s.duplex = 0, s.mode = 3;
    EXPECT_EQ(serial_open(s), SERIAL_E_MODE);
    EXPECT_EQ(serial_port.duplex, 1);  // step 2 failed before duplex was taken
    EXPECT_FALSE(serial_port.open);

    // The settings are good this time, so the failure comes from the device itself, and the port
    // must still not count as open.
    device.open_fails = true;
    EXPECT_EQ(serial_open(defaults()), SERIAL_E_DEVICE);
    EXPECT_FALSE(serial_port.open);
}

TEST_F(Serial, ReconfigureChangesTheLineAndEmptiesTheRing) {
    SerialSettings s = defaults();
    EXPECT_EQ(serial_reconfigure(s), SERIAL_E_OPEN);  // not open
    ASSERT_EQ(serial_open(s), SERIAL_OK);
    // Two entries stay unread, so that the count of 0 after reconfiguring shows the ring was
    // emptied.
    device.feed({'a', 'b'});
    device.settle();
    s.baud = 7, s.parity = SERIAL_EVEN, s.data_bits = SERIAL_DATA_7, s.stop_bits = SERIAL_STOP_2, s.dtr = 0;
    s.rx_bytes = 64;
    EXPECT_EQ(serial_reconfigure(s), SERIAL_OK);
    EXPECT_EQ(device.format.bits_per_second, 9600);
    EXPECT_EQ(device.format.data_bits, 7);
    EXPECT_EQ(device.format.parity, SERIAL_PARITY_EVEN);
    EXPECT_EQ(device.format.stop_bits, 2);
    EXPECT_FALSE(device.dtr);
    EXPECT_TRUE(device.rts);
    EXPECT_EQ(serial_rx_count(), 0u);
    EXPECT_EQ(serial_port.capacity, 512u);  // the ring stays; the thresholds follow rx_bytes
    // The 64 bytes count as 32 entries for the thresholds, and three quarters of that is 24.
    EXPECT_EQ(serial_port.high, 24u);
    // A refused reconfigure must leave the line usable: the format stays at 9600 and the next byte
    // still arrives.
    s.parity = 1;
    EXPECT_EQ(serial_reconfigure(s), SERIAL_E_PARITY);
    EXPECT_EQ(device.format.bits_per_second, 9600);
    device.feed({'c'});
    device.settle();
    EXPECT_EQ(drain(), std::vector<uint16_t>{'c'});
}

// XOFF (or RTS off) when the 385th entry is stored, XON (or RTS on) when a
// read leaves 127.
TEST_F(Serial, FlowControlTowardTheFarEndAtTheThresholds) {
    for (uint16_t flow : {SERIAL_FLOW_SOFT, SERIAL_FLOW_HARD}) {
        SCOPED_TRACE(flow);
        ASSERT_EQ(serial_open(with_flow(flow)), SERIAL_OK);
        // take_sent also empties the record of sent bytes, so each call sees just what was sent
        // since the last one. With hardware flow the sign is the RTS line instead.
        const auto stopped = [&] {
            return flow == SERIAL_FLOW_SOFT ? device.take_sent() == std::vector<uint8_t>{SERIAL_XOFF}
                                            : !device.rts;
        };
        const auto going = [&] {
            return flow == SERIAL_FLOW_SOFT ? device.take_sent() == std::vector<uint8_t>{SERIAL_XON}
                                            : device.rts;
        };
        // Exactly 384 entries reach the high mark without passing it, so nothing may be signalled
        // yet.
        device.feed_n('a', 384);
        device.settle();
        EXPECT_TRUE(device.take_sent().empty());
        EXPECT_TRUE(device.rts);
        device.feed({'b'});
        device.settle();
        EXPECT_EQ(serial_rx_count(), 385u);
        EXPECT_TRUE(stopped());
        device.feed({'c'});  // told once only
        device.settle();
        EXPECT_TRUE(device.take_sent().empty());
        // Of 386 entries, 258 reads leave 128, which is the low mark itself and not yet below it.
        // One more read leaves 127 and lets the far end go on.
        for (int i = 0; i < 386 - 128; ++i) EXPECT_EQ(serial_getc(), 'a');
        EXPECT_EQ(serial_rx_count(), 128u);
        EXPECT_TRUE(device.take_sent().empty());
        EXPECT_EQ(serial_getc(), 'a');
        EXPECT_TRUE(going());
        EXPECT_FALSE(serial_port.rx_stopped);
        serial_close();
    }
}

TEST_F(Serial, EntriesStoredByFlowMode) {
    struct Case {
        uint16_t flow;
        std::vector<int> received;
        std::vector<uint16_t> stored;
    };
    // Error bits move into the high byte of the entry: 13h with a parity error is stored as 0813h,
    // 41h with a framing error as 2041h, and framing plus overrun on a zero byte as 3000h.
    const Case cases[] = {
        {SERIAL_FLOW_SOFT, {'A', 0x11, 0x13, 'B', 0x11}, {'A', 'B'}},
        {SERIAL_FLOW_NONE, {'A', 0x11, 0x13, 'B'}, {'A', 0x11, 0x13, 'B'}},
        {SERIAL_FLOW_HARD, {'A', 0x11, 0x13, 'B'}, {'A', 0x11, 0x13, 'B'}},
        // A control byte with an error bit is data; errors reach the high byte.
        {SERIAL_FLOW_SOFT, {0x13 | SERIAL_RX_PARITY, 0x41 | SERIAL_RX_FRAMING}, {0x0813, 0x2041}},
        {SERIAL_FLOW_NONE, {0x00 | SERIAL_RX_FRAMING | SERIAL_RX_OVERRUN}, {0x3000}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(serial_open(with_flow(c.flow)), SERIAL_OK);
        for (int e : c.received) device.feed({e});
        device.settle();
        EXPECT_EQ(drain(), c.stored) << "flow " << c.flow;
        // In the first case the closing 11h releases the hold set by 13h. In the others 13h is
        // plain data, or carries an error, and must not hold sending.
        EXPECT_FALSE(serial_port.tx_held);
        serial_close();
    }
}

TEST_F(Serial, FullRingDropsSilentlyAndTheFilterDrops) {
    SerialSettings s = defaults();
    s.rx_bytes = 8;  // four entries
    ASSERT_EQ(serial_open(s), SERIAL_OK);
    serial_set_filter(
        [](uint16_t v) -> uint16_t { return v == 'x' ? uint16_t(SERIAL_NO_ENTRY) : uint16_t(v + 1); });
    // The filter runs before storing, so an 'x' uses no room. The digits 1 to 4 are stored as 2 to
    // 5 and fill the four entries; 5 and 6 are lost without a mark.
    device.feed({'x', '1', 'x', '2', '3', '4', '5', '6'});
    device.settle();
    EXPECT_EQ(drain(), (std::vector<uint16_t>{'2', '3', '4', '5'}));
    serial_close();

    std::vector<uint16_t> own(3);  // the caller's buffer: 3 entries
    s.rx_bytes = 6;
    s.rx_buffer = own.data();
    serial_set_filter(nullptr);
    ASSERT_EQ(serial_open(s), SERIAL_OK);
    device.feed({'a', 'b', 'c', 'd'});
    device.settle();
    // Looking at the buffer itself shows that the driver stores straight into the caller's memory,
    // from its first entry on.
    EXPECT_EQ(own, (std::vector<uint16_t>{'a', 'b', 'c'}));
    EXPECT_EQ(drain(), (std::vector<uint16_t>{'a', 'b', 'c'}));
}

// XOFF from the far end holds the polled sending; a far end that never
// lets go, or a device that never takes the byte, ends the wait.
TEST_F(Serial, FarEndXoffHoldsPolledSendingForBoundedTime) {
    // The wait limit is shared by the whole driver. It is shortened so the calls meant to time out
    // end soon, and put back at the end for later tests.
    serial_wait_ms = 50;
    ASSERT_EQ(serial_open(with_flow(SERIAL_FLOW_SOFT)), SERIAL_OK);
    device.feed({SERIAL_XOFF});
    device.settle();
    EXPECT_EQ(serial_putc('A'), 0);
    device.feed({SERIAL_XON});
    device.settle();
    EXPECT_EQ(serial_putc('B'), 1);
    device.ready = false;
    EXPECT_EQ(serial_putc('C'), 0);
    EXPECT_EQ(serial_getc(), SERIAL_NO_ENTRY);
    // A byte whose wait ran out is given up, not kept for later: 'A' does not follow once XON
    // arrives.
    EXPECT_EQ(device.take_sent(), std::vector<uint8_t>{'B'});
    serial_wait_ms = SERIAL_WAIT_MS;
}

TEST_F(Serial, InterruptSendingWithFramingInOrder) {
    serial_wait_ms = 200;
    ASSERT_EQ(serial_open(defaults()), SERIAL_OK);
    const uint8_t pre[] = {'<'}, post[] = {'>', '\r'};
    serial_set_framing(pre, 1, post, 2);
    const auto bytes = [](const char* text) { return reinterpret_cast<const uint8_t*>(text); };
    // The count is changed by the sending that runs in the background, so it is read with
    // interrupts off.
    const auto sending = [] {
        InterruptsOff lock = interrupts_off();
        return serial_port.tx_left > 0;
    };
    EXPECT_EQ(serial_send(bytes("AB"), 2), 0);
    EXPECT_EQ(serial_send(bytes("CD"), 2), 0);  // waits for the first to end
    // An empty send gets no framing either: no "<>" shows up in the bytes checked below.
    EXPECT_EQ(serial_send(bytes("F"), 0), 0);   // nothing at all
    // Lets the background sending finish before the polled write, but gives up after some two
    // seconds so a stuck sender fails the test instead of hanging it.
    for (int i = 0; i < 2000 && sending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(serial_write(bytes("E"), 1), 1);
    const std::vector<uint8_t> sent = device.take_sent();
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "<AB>\r<CD>\r<E>\r");

    device.ready = false;  // the device stops taking bytes
    // The port is idle, so this send is accepted at once although no byte can leave. The next one
    // has to wait for it, runs out of time and returns 2.
    EXPECT_EQ(serial_send(bytes("GH"), 2), 0);
    EXPECT_EQ(serial_send(bytes("IJ"), 2), 2);
    device.ready = true;
    // Framing belongs to the port, not to one send, so it is cleared here.
    serial_set_framing(nullptr, 0, nullptr, 0);
    serial_wait_ms = SERIAL_WAIT_MS;
}

TEST_F(Serial, HalfDuplexRaisesRtsOnlyWhileSending) {
    SerialSettings s = defaults();
    s.duplex = 1;
    ASSERT_EQ(serial_open(s), SERIAL_OK);
    EXPECT_FALSE(device.rts);
    EXPECT_EQ(serial_port.command_shadow, SERIAL_CMD_RXE | SERIAL_CMD_DTR);
    serial_wait_ms = 30;
    EXPECT_EQ(serial_putc('A'), 0);  // the transmitter is off outside serial_write
    serial_wait_ms = SERIAL_WAIT_MS;
    // serial_write turns the transmitter and RTS on for the whole text and goes back to receiving
    // afterwards, so the command value matches the one seen after opening.
    EXPECT_EQ(serial_write(reinterpret_cast<const uint8_t*>("OK"), 2), 1);
    EXPECT_FALSE(device.rts);
    EXPECT_EQ(serial_port.command_shadow, SERIAL_CMD_RXE | SERIAL_CMD_DTR);
    EXPECT_EQ(device.take_sent(), (std::vector<uint8_t>{'O', 'K'}));
}

}  // namespace
