// The modem simulator as a program of its own, for the whole-program tests:
//   modem_sim NAME_FILE LOG_FILE
// writes the pty's slave path into NAME_FILE, then records until SIGTERM or
// SIGINT and writes LOG_FILE: one line per byte, "MS HH" with the
// milliseconds since the first byte and the byte in hex.
#include <signal.h>

#include <cstdio>

#include "modem_sim.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: modem_sim NAME_FILE LOG_FILE\n");
        return 2;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // the reader thread inherits it

    ModemSim sim;
    if (!modem_sim_start(sim)) {
        std::perror("modem_sim: no pseudo-terminal");
        return 1;
    }
    std::FILE* name = std::fopen(argv[1], "w");
    if (name == nullptr) return 1;
    std::fprintf(name, "%s\n", sim.slave_path.c_str());
    std::fclose(name);

    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    modem_sim_stop(sim);

    std::FILE* log = std::fopen(argv[2], "w");
    if (log == nullptr) return 1;
    const std::vector<SimByte> bytes = modem_sim_received(sim);
    for (const SimByte& b : bytes) std::fprintf(log, "%.1f %02X\n", b.ms - bytes.front().ms, b.byte);
    std::fclose(log);
    return 0;
}
