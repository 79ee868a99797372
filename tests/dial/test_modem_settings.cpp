// The serial settings from the RS232C value: the accepted forms, parsing
// from the right, and the values that give the defaults.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dial/modem.h"

namespace {

struct Expect {
    uint16_t baud, data_bits, parity, stop_bits, flow, dtr;
};

constexpr Expect DEFAULTS = {2, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_NONE, 1};

void expect_settings(const SerialSettings& s, const Expect& e, const std::string& value) {
    EXPECT_EQ(s.baud, e.baud) << value;
    EXPECT_EQ(s.data_bits, e.data_bits) << value;
    EXPECT_EQ(s.parity, e.parity) << value;
    EXPECT_EQ(s.stop_bits, e.stop_bits) << value;
    EXPECT_EQ(s.flow, e.flow) << value;
    EXPECT_EQ(s.dtr, e.dtr) << value;
    // Never reachable from the value.
    EXPECT_EQ(s.mode, 1) << value;
    EXPECT_EQ(s.duplex, 0) << value;
    EXPECT_EQ(s.rx_bytes, 1024) << value;
    EXPECT_EQ(s.rx_buffer, nullptr) << value;
}

TEST(ModemSettings, ValuesOfTheVariable) {
    struct Case {
        std::string value;
        Expect expect;
    };
    const Case cases[] = {
        {"2400,7,E,1,NONE,OFF", {5, SERIAL_DATA_7, SERIAL_EVEN, SERIAL_STOP_1, SERIAL_FLOW_NONE, 0}},
        {"19200,8,N,1,NONE,ON", {2, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_NONE, 1}},
        {"9600,8,n,2,hard,on", {7, SERIAL_DATA_8, 0, SERIAL_STOP_2, SERIAL_FLOW_HARD, 1}},
        {"1200,8,O,2,SOFT,ON", {4, SERIAL_DATA_8, SERIAL_ODD, SERIAL_STOP_2, SERIAL_FLOW_SOFT, 1}},
        {"4800,7,o,1,soft,off", {6, SERIAL_DATA_7, SERIAL_ODD, SERIAL_STOP_1, SERIAL_FLOW_SOFT, 0}},
        {" \t+9600,\t8,e,  2,HARD,OFF", {7, SERIAL_DATA_8, SERIAL_EVEN, SERIAL_STOP_2, SERIAL_FLOW_HARD, 0}},
        {"", DEFAULTS},
        {"9600", DEFAULTS},
        // Fewer than five commas: only the fields after them, from the right.
        {"9600,8,N,1", DEFAULTS},  // read as stop bits 8, flow N, DTR 1: none matches
        {"2,SOFT,OFF",
         {2, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_SOFT, 0}},  // the 2 stands before no comma
        {",,,,,OFF", {2, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_NONE, 0}},
        // More than five: the speed field reads up to its first comma.
        {"1200,x,2400,7,E,1,NONE,OFF", {4, SERIAL_DATA_7, SERIAL_EVEN, SERIAL_STOP_1, SERIAL_FLOW_NONE, 0}},
        // Mixed case and near misses match nothing and keep the defaults.
        {"9600,8,N,1,None,On", {7, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_NONE, 1}},
        {"2400,6,X,3,SOFT ,off ", {5, SERIAL_DATA_8, 0, SERIAL_STOP_1, SERIAL_FLOW_NONE, 1}},
        {"-2400,-7,E,99999999999999999999,HARD,OFF", {2, SERIAL_DATA_8, SERIAL_EVEN, SERIAL_STOP_1, 2, 0}},
    };
    for (const Case& c : cases) {
        setenv("RS232C", c.value.c_str(), 1);
        load_serial_settings();
        expect_settings(modem_settings, c.expect, c.value);
        load_serial_settings();  // read afresh, the same again
        expect_settings(modem_settings, c.expect, c.value);
    }
    unsetenv("RS232C");
    load_serial_settings();
    expect_settings(modem_settings, DEFAULTS, "unset");
}

TEST(ModemSettings, ValuesOf127CharactersOrMoreAreNotRead) {
    const std::string tail = "2400,7,E,1,NONE,OFF";
    for (size_t length : {126u, 127u, 300u}) {
        const std::string value = std::string(length - tail.size(), ' ') + tail;
        setenv("RS232C", value.c_str(), 1);
        load_serial_settings();
        expect_settings(modem_settings,
                        length < 127 ? Expect{5, SERIAL_DATA_7, SERIAL_EVEN, SERIAL_STOP_1, 0, 0} : DEFAULTS,
                        std::to_string(length));
    }
    unsetenv("RS232C");
}

}  // namespace
