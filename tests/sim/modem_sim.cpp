// The modem simulator over posix_openpt.
#include "modem_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

// The monotonic clock keeps the recorded intervals true when the wall clock is set. Seconds are
// widened before the multiplication, so the product is computed in 64 bits.
int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Goes byte by byte so that each OK directly follows the echo of its own CR, even when one read
// brings several commands. With echo off nothing is sent, OK included; a failed write drops the
// rest of the chunk's answer.
void answer(ModemSim& sim, const uint8_t* bytes, ssize_t n) {
    if (!sim.echo) return;
    for (ssize_t i = 0; i < n; ++i) {
        if (write(sim.master, &bytes[i], 1) != 1) return;
        if (bytes[i] == '\r' && write(sim.master, "\r\nOK\r\n", 6) != 6) return;
    }
}

void reader_main(ModemSim* sim) {
    uint8_t buffer[256];
    while (!sim->stop) {
        pollfd p{sim->master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
        const ssize_t n = read(sim->master, buffer, sizeof buffer);
        if (n <= 0) continue;
        // One time is taken per read, so bytes arriving in one chunk share it.
        const double ms = double(now_ns() - sim->start_ns) / 1e6;
        {
            // The lock covers the append alone; a write that blocks in answer() then cannot hold
            // up modem_sim_received.
            std::lock_guard<std::mutex> g(sim->m);
            for (ssize_t i = 0; i < n; ++i) sim->received.push_back({buffer[i], ms});
        }
        answer(*sim, buffer, n);
    }
}

}  // namespace

bool modem_sim_start(ModemSim& sim) {
    sim.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim.master < 0 || grantpt(sim.master) != 0 || unlockpt(sim.master) != 0) return false;
    const char* name = ptsname(sim.master);
    if (name == nullptr) return false;
    sim.slave_path = name;
    sim.slave_keep = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim.slave_keep < 0) return false;
    termios t{};
    tcgetattr(sim.slave_keep, &t);
    cfmakeraw(&t);  // until the program sets its own format
    tcsetattr(sim.slave_keep, TCSANOW, &t);
    sim.start_ns = now_ns();
    sim.stop = false;
    sim.reader = std::thread(reader_main, &sim);
    return true;
}

// The reader is joined before the descriptors are closed, so it never polls a closed one. The
// received bytes stay readable afterwards.
void modem_sim_stop(ModemSim& sim) {
    sim.stop = true;
    if (sim.reader.joinable()) sim.reader.join();
    if (sim.slave_keep >= 0) close(sim.slave_keep);
    if (sim.master >= 0) close(sim.master);
    sim.slave_keep = sim.master = -1;
}

std::vector<SimByte> modem_sim_received(ModemSim& sim) {
    std::lock_guard<std::mutex> g(sim.m);
    return sim.received;
}

std::string modem_sim_text(ModemSim& sim) {
    std::string text;
    for (const SimByte& b : modem_sim_received(sim)) text += char(b.byte);
    return text;
}

double modem_sim_now(const ModemSim& sim) { return double(now_ns() - sim.start_ns) / 1e6; }
