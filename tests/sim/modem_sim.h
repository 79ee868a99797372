// A small modem at the far end of a pseudo-terminal: the program under test
// opens the slave side as its serial device; the simulator holds the master
// side, records every byte that arrives with the time since the simulator
// started, echoes what it gets and answers a CR with "OK". A pty has no
// modem lines: the lines the simulator wants the driver to see are in
// `lines` (SERIAL_LINE_... bits), for a stand-in host record to report.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SimByte {
    uint8_t byte;
    double ms;  // since modem_sim_start
};

struct ModemSim {
    int master = -1;
    int slave_keep = -1;  // keeps the slave side alive between the program's opens
    std::string slave_path;
    std::atomic<int> lines{0};
    std::atomic<bool> echo{true};
    std::mutex m;
    std::vector<SimByte> received;
    std::thread reader;
    std::atomic<bool> stop{false};
    int64_t start_ns = 0;
};

// Opens a pty and starts the reader: false when no pty can be had.
bool modem_sim_start(ModemSim& sim);
void modem_sim_stop(ModemSim& sim);
// The bytes received so far.
std::vector<SimByte> modem_sim_received(ModemSim& sim);
std::string modem_sim_text(ModemSim& sim);
// Milliseconds since the simulator started, on the same clock as the record.
double modem_sim_now(const ModemSim& sim);
