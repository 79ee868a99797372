// xdg-open for tel: URIs, run as a child process of its own through the
// host-process module.
#include "dial/tel_host.h"

#include <time.h>

#include <cstring>
#include <string>
#include <utility>

#include "app/host_process.h"

namespace {

constexpr int TEL_WAIT_MS = 5000;
constexpr int TEL_POLL_MS = 10;

// A child that was still busy at the last call: reaped when it has ended.
HostChild stray_child;

void sleep_ms(int ms) {
    const timespec t{0, long(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

int tel_number_ok(const char* number) {
    bool digit = false;
    for (const char* p = number; *p != '\0'; ++p) {
        if (*p >= '0' && *p <= '9') {
            digit = true;
        } else if (std::strchr("()-", *p) == nullptr) {
            return 0;
        }
    }
    return digit ? 1 : 0;
}

int tel_open(const char* number) {
    int status = 0;
    host_ended(stray_child, &status);
    const std::string program = host_find_program("xdg-open");
    if (program.empty()) return 0;
    const std::string uri = std::string("tel:") + number;
    const char* const argv[] = {"xdg-open", uri.c_str(), nullptr};
    HostSpawn how;
    how.path = program.c_str();
    how.argv = argv;
    how.in = how.out = how.err = HOST_STREAM_NULL;
    HostChild child;
    if (!host_spawn(child, how)) return 0;
    for (int waited = 0; waited < TEL_WAIT_MS; waited += TEL_POLL_MS) {
        if (host_ended(child, &status)) return host_exit_ok(status) ? 1 : 0;
        sleep_ms(TEL_POLL_MS);
    }
    stray_child = std::move(child);  // still handing the call over: taken as done
    return 1;
}
