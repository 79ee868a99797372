// Feeds arbitrary bytes as the RS232C value: every result must be settings
// that the driver's checks accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dial/modem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    SerialSettings s = default_serial_settings();
    apply_serial_settings(&s, value.c_str());
    const bool valid = s.mode == 1 && s.duplex == 0 && s.baud <= 8 &&
        (s.parity == 0 || s.parity == SERIAL_ODD || s.parity == SERIAL_EVEN) &&
        (s.data_bits == SERIAL_DATA_7 || s.data_bits == SERIAL_DATA_8) &&
        (s.stop_bits == SERIAL_STOP_1 || s.stop_bits == SERIAL_STOP_2) && s.flow <= SERIAL_FLOW_HARD &&
        s.dtr <= 1 && s.rx_bytes == 1024 && s.rx_buffer == nullptr;
    if (!valid) std::abort();
    return 0;
}
