// Sending a job's byte stream to its target on this host (see printer.h):
// appended to a file, piped into a command run by /bin/sh -c, or rendered
// to PDF and written to a file, piped into a command or handed to CUPS.
//
// Uses POSIX files, pipes and child processes (posix_spawn, no shell for
// lp and lpstat) and the PDF renderer. While a job is sent SIGPIPE is
// ignored (children get the default back), so a command that stops reading
// shows up as a failed write.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output/printer.h"

extern char** environ;

namespace {

constexpr const char* PRN_ENV = "RUFELI_PRN";
constexpr const char* PRN_PDF_PREFIX = "orneka-print-";
constexpr int PRN_PDF_NAME_TRIES = 100000;

// An open descriptor, closed when it goes out of scope.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// SIGPIPE ignored for the lifetime of the guard.
struct SigpipeIgnored {
    struct sigaction saved {};
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &saved);
    }
    ~SigpipeIgnored() { sigaction(SIGPIPE, &saved, nullptr); }
};

bool write_all(int fd, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A child process with its standard input (and optionally output) on pipes.
struct Child {
    pid_t pid = -1;
    Fd input;   // write end: the child's standard input
    Fd output;  // read end: the child's standard output, when captured
};

// Starts argv[0] (an absolute path) with stdin from a pipe; stdout captured
// into a pipe, sent to /dev/null or left as it is. env: null for ours.
enum ChildOutput { CHILD_OUT_INHERIT, CHILD_OUT_CAPTURE, CHILD_OUT_DISCARD };

bool child_start(Child& child, const char* const argv[], ChildOutput out, char* const* env) {
    int in_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
    Fd in_read(in_pipe[0]);
    child.input.fd = in_pipe[1];
    Fd out_write;
    if (out == CHILD_OUT_CAPTURE) {
        int out_pipe[2];
        if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
        child.output.fd = out_pipe[0];
        out_write.fd = out_pipe[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, in_read.fd, 0);
    if (out == CHILD_OUT_CAPTURE) posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
    if (out == CHILD_OUT_DISCARD) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (out != CHILD_OUT_INHERIT) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawn(&child.pid, argv[0], &actions, &attr, const_cast<char* const*>(argv),
                               env != nullptr ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) child.pid = -1;
    return rc == 0;
}

// Waits for the child; true when it exited with status 0.
bool child_finish(Child& child) {
    child.input.reset();
    child.output.reset();
    if (child.pid < 0) return false;
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    child.pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first absolute PATH entry holding an executable `name`; empty if none.
std::string find_program(const char* name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = std::string(dir) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// The PDF renderer comes with its own work; until then no PDF is made.
int render_pdf(std::span<const uint8_t> /*stream*/, int /*fd*/) { return -1; }

// How bytes reach one open sink: as they stand, or laid out as PDF.
bool put_job(int fd, std::span<const uint8_t> stream, bool pdf, PrinterFailure& failure) {
    if (!pdf) {
        if (!write_all(fd, stream)) failure = PRN_FAIL_WRITE;
        return failure == PRN_SENT;
    }
    if (render_pdf(stream, fd) < 0) failure = PRN_FAIL_RENDER;
    return failure == PRN_SENT;
}

PrinterFailure send_to_file(std::span<const uint8_t> stream, const std::string& path, bool pdf) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (pdf ? O_TRUNC : O_APPEND);
    Fd file(::open(path.c_str(), flags, 0666));
    if (file.fd < 0) return PRN_FAIL_OPEN;
    PrinterFailure failure = PRN_SENT;
    put_job(file.fd, stream, pdf, failure);
    if (failure == PRN_SENT && ::close(file.fd) != 0) failure = PRN_FAIL_WRITE;
    file.fd = -1;
    return failure;
}

PrinterFailure send_to_child(std::span<const uint8_t> stream, const char* const argv[], ChildOutput out,
                             bool pdf) {
    Child child;
    if (!child_start(child, argv, out, nullptr)) return PRN_FAIL_OPEN;
    PrinterFailure failure = PRN_SENT;
    put_job(child.input.fd, stream, pdf, failure);
    // A command that failed is the cause of any write it broke off.
    return child_finish(child) ? failure : PRN_FAIL_COMMAND;
}

PrinterFailure send_to_command(std::span<const uint8_t> stream, const std::string& command, bool pdf) {
    if (command.empty()) return PRN_FAIL_OPEN;
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    return send_to_child(stream, argv, CHILD_OUT_INHERIT, pdf);
}

// The environment with LC_ALL=C, so that lpstat answers in English.
std::vector<char*> c_locale_environment(std::string& storage) {
    std::vector<char*> env;
    storage = "LC_ALL=C";
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.push_back(*e);
    }
    env.push_back(storage.data());
    env.push_back(nullptr);
    return env;
}

// The CUPS default destination from "lpstat -d"; empty when there is none.
std::string cups_default_queue() {
    const std::string lpstat = find_program("lpstat");
    if (lpstat.empty()) return {};
    const char* const argv[] = {lpstat.c_str(), "-d", nullptr};
    std::string storage;
    std::vector<char*> env = c_locale_environment(storage);
    Child child;
    if (!child_start(child, argv, CHILD_OUT_CAPTURE, env.data())) return {};
    child.input.reset();
    std::string answer;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(child.output.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || answer.size() > 4096) break;
        answer.append(buffer, size_t(n));
    }
    if (!child_finish(child)) return {};
    constexpr std::string_view marker = "system default destination: ";
    const size_t at = answer.find(marker);
    if (at == std::string::npos) return {};
    std::string queue = answer.substr(at + marker.size());
    queue = queue.substr(0, queue.find_first_of("\r\n"));
    return queue;
}

// A new PDF file in the current directory that no earlier job wrote.
Fd new_pdf_file(std::string& name) {
    for (int n = 1; n <= PRN_PDF_NAME_TRIES; ++n) {
        name = PRN_PDF_PREFIX + std::to_string(n) + ".pdf";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Fd(fd);
        if (errno != EEXIST) break;
    }
    name.clear();
    return Fd();
}

PrinterDelivery send_to_default(std::span<const uint8_t> stream) {
    PrinterDelivery delivery;
    const std::string queue = cups_default_queue();
    const std::string lp = queue.empty() ? std::string() : find_program("lp");
    if (!lp.empty()) {
        const char* const argv[] = {lp.c_str(), "-d", queue.c_str(), "-t", "ORNEKA", "--", nullptr};
        delivery.failure = send_to_child(stream, argv, CHILD_OUT_DISCARD, true);
        delivery.queue = queue;
        return delivery;
    }
    Fd file = new_pdf_file(delivery.pdf_file);
    if (file.fd < 0) {
        delivery.failure = PRN_FAIL_OPEN;
        return delivery;
    }
    put_job(file.fd, stream, true, delivery.failure);
    if (delivery.failure == PRN_SENT && ::close(file.fd) != 0) delivery.failure = PRN_FAIL_WRITE;
    file.fd = -1;
    if (delivery.failure != PRN_SENT) ::unlink(delivery.pdf_file.c_str());  // no half-written PDF left behind
    return delivery;
}

}  // namespace

PrinterDelivery printer_send(std::span<const uint8_t> stream, const PrinterTarget& target) {
    SigpipeIgnored guard;
    PrinterDelivery delivery;
    switch (target.kind) {
    case PRN_TARGET_FILE: delivery.failure = send_to_file(stream, target.where, false); break;
    case PRN_TARGET_PIPE: delivery.failure = send_to_command(stream, target.where, false); break;
    case PRN_TARGET_PDF_FILE: delivery.failure = send_to_file(stream, target.where, true); break;
    case PRN_TARGET_PDF_PIPE: delivery.failure = send_to_command(stream, target.where, true); break;
    case PRN_TARGET_DEFAULT: delivery = send_to_default(stream); break;
    }
    return delivery;
}

PrinterDelivery printer_send_job(std::span<const uint8_t> stream) {
    return printer_send(stream, printer_target_parse(std::getenv(PRN_ENV)));
}
