// xdg-open for tel: URIs, run as a child process of its own.
#include "dial/tel_host.h"
#include "toolkit/settings.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int TEL_WAIT_MS = 5000;
constexpr int TEL_POLL_MS = 10;

// A child that was still busy at the last call: reaped when it has ended.
pid_t stray_child = 0;

// The first executable xdg-open in an absolute folder of PATH; empty when none.
std::string find_xdg_open() {
    const char* path = settings_get(SETTING_PATH);
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/xdg-open";
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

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
    if (stray_child > 0 && waitpid(stray_child, nullptr, WNOHANG) != 0) stray_child = 0;
    const std::string program = find_xdg_open();
    if (program.empty()) return 0;
    const std::string uri = std::string("tel:") + number;
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(uri.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0) return 0;
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, STDIN_FILENO);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execv(program.c_str(), argv);
        _exit(127);
    }
    for (int waited = 0; waited < TEL_WAIT_MS; waited += TEL_POLL_MS) {
        int status = 0;
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
        if (r < 0) return 0;
        sleep_ms(TEL_POLL_MS);
    }
    stray_child = child;  // still handing the call over: taken as done
    return 1;
}
