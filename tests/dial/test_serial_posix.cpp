// The Linux serial device under the driver, over a pseudo-terminal: bytes
// both ways, FFh (which the tty marks by doubling) read back as one data
// byte, and the lines of a device that has none following DTR and RTS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dial/modem.h"
#include "dial/serial.h"
#include "tests/sim/modem_sim.h"

namespace {

class SerialPosix : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modem_sim_start(sim));
        sim.echo = false;
        setenv("RUFELI_COM", sim.slave_path.c_str(), 1);
    }
    void TearDown() override {
        serial_close();
        modem_sim_stop(sim);
        unsetenv("RUFELI_COM");
    }
    std::vector<uint16_t> receive(size_t n) {
        std::vector<uint16_t> out;
        while (out.size() < n) {
            const uint16_t v = serial_getc();
            if (v == SERIAL_NO_ENTRY) break;
            out.push_back(v);
        }
        return out;
    }
    ModemSim sim;
};

TEST_F(SerialPosix, BytesBothWaysAndTheDataByteFF) {
    ASSERT_EQ(serial_open(default_serial_settings()), SERIAL_OK);
    const uint8_t bytes[] = {'A', 0xFF, 0x00, 0xFF, 0xFF, 'B', 0x13};
    ASSERT_EQ(write(sim.master, bytes, sizeof bytes), ssize_t(sizeof bytes));
    EXPECT_EQ(receive(7), (std::vector<uint16_t>{'A', 0xFF, 0x00, 0xFF, 0xFF, 'B', 0x13}));
    EXPECT_EQ(serial_write(reinterpret_cast<const uint8_t*>("AT\r"), 3), 1);
    for (int i = 0; i < 2000 && modem_sim_received(sim).size() < 3; ++i) usleep(1000);
    EXPECT_EQ(modem_sim_text(sim), "AT\r");
}

TEST_F(SerialPosix, WithoutModemLinesDsrFollowsDtrAndCtsFollowsRts) {
    SerialSettings s = default_serial_settings();
    s.dtr = 0;
    ASSERT_EQ(serial_open(s), SERIAL_OK);
    EXPECT_EQ(serial_dsr(), 0);
    EXPECT_EQ(serial_cts(), 1);
    serial_set_dtr(1);
    serial_set_rts(0);
    EXPECT_EQ(serial_dsr(), 1);
    EXPECT_EQ(serial_cts(), 0);
    EXPECT_EQ(serial_dcd(), 0);
    EXPECT_EQ(serial_open(s), SERIAL_E_OPEN);
}

}  // namespace
