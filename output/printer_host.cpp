// Sending a job's byte stream to its target on this host (see printer.h):
// appended to a file, piped into a command run by /bin/sh -c, or rendered
// to PDF (in memory first) and written to a file, piped into a command or
// handed to CUPS.
//
// Uses POSIX files, pipes, an anonymous memory file and child processes
// (posix_spawn, no shell for lp and lpstat) and the PDF renderer. While a job is sent SIGPIPE is
// ignored (children get the default back), so a command that stops reading
// shows up as a failed write.
//
// Nothing here waits without end: targets are opened and written without
// blocking, and every wait (for a device or pipe to take bytes, for a FIFO
// to get a reader, for a command to end) is a poll in short slices with the
// caller's cancel test between them, given up when the target has taken
// nothing for the options' stall time. A command runs in a process group
// of its own, which is ended whole when its job is given up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>

#include "output/printer.h"
#include "output/prn_render.h"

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

// ---------------------------------------------------------------------------
// Bounded waits

constexpr int PRN_WAIT_SLICE_MS = 50;  // the cancel test is asked at least this often

long monotonic_ms() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The patience of one job with its target: how long since it last took
// something.
struct TargetWait {
    const PrinterSendOptions& options;
    long since = monotonic_ms();

    void progress() { since = monotonic_ms(); }

    // One slice of waiting for events on fd (no descriptor: fd < 0). PRN_SENT
    // to go on; PRN_FAIL_STOPPED or PRN_FAIL_STALLED when the job is given up.
    PrinterFailure slice(int fd, short events) {
        if (options.cancelled != nullptr && options.cancelled()) return PRN_FAIL_STOPPED;
        const long left = since + options.stall_ms - monotonic_ms();
        if (left <= 0) return PRN_FAIL_STALLED;
        struct pollfd watched {fd, events, 0};
        ::poll(&watched, fd >= 0 ? 1 : 0, int(std::min<long>(left, PRN_WAIT_SLICE_MS)));
        return PRN_SENT;
    }
};

// Writes everything into a descriptor opened without blocking, waiting in
// slices while it takes nothing.
PrinterFailure write_all(int fd, std::span<const uint8_t> bytes, TargetWait& wait) {
    size_t done = 0;
    wait.progress();
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
            wait.progress();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const PrinterFailure given_up = wait.slice(fd, POLLOUT);
            if (given_up != PRN_SENT) return given_up;
            continue;
        }
        return PRN_FAIL_WRITE;
    }
    return PRN_SENT;
}

// Opens a file or device without blocking; a FIFO that no one reads yet
// (ENXIO) is tried again until the wait gives up.
PrinterFailure open_target(const std::string& path, int flags, TargetWait& wait, Fd& file) {
    for (;;) {
        file.fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (file.fd >= 0) return PRN_SENT;
        if (errno == EINTR) continue;
        if (errno != ENXIO) return PRN_FAIL_OPEN;
        const PrinterFailure given_up = wait.slice(-1, 0);
        if (given_up != PRN_SENT) return given_up;
    }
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
    // A group of its own, so that a job given up ends the command and all
    // it started.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(&child.pid, argv[0], &actions, &attr, const_cast<char* const*>(argv),
                               env != nullptr ? env : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) child.pid = -1;
    // Our ends never block; the child's ends stay as it expects them.
    for (const int fd : {child.input.fd, child.output.fd})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return rc == 0;
}

// Ends the child's whole process group and collects the child.
void child_kill(Child& child) {
    child.input.reset();
    child.output.reset();
    if (child.pid < 0) return;
    ::kill(-child.pid, SIGKILL);
    while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
}

// Waits for the child to end, in slices: PRN_SENT when it exited with
// status 0, PRN_FAIL_COMMAND when it failed; when the wait is given up the
// child is ended with its group and the reason returned.
PrinterFailure child_finish(Child& child, TargetWait& wait) {
    child.input.reset();
    child.output.reset();
    if (child.pid < 0) return PRN_FAIL_COMMAND;
    wait.progress();
    for (;;) {
        int status = 0;
        const pid_t got = waitpid(child.pid, &status, WNOHANG);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            child.pid = -1;
            return PRN_FAIL_COMMAND;
        }
        if (got == child.pid) {
            child.pid = -1;
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? PRN_SENT : PRN_FAIL_COMMAND;
        }
        const PrinterFailure given_up = wait.slice(-1, 0);
        if (given_up != PRN_SENT) {
            child_kill(child);
            return given_up;
        }
    }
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

// The job laid out as PDF, into memory first: a target is opened only for
// a PDF that was made, and a job without a page gives none.
PrinterFailure render_pdf(std::span<const uint8_t> stream, std::vector<uint8_t>& pdf) {
    Fd memory(memfd_create("orneka-pdf", MFD_CLOEXEC));
    if (memory.fd < 0) return PRN_FAIL_RENDER;
    const int pages = prn_render_pdf(stream, memory.fd, prn_render_options_from_env());
    if (pages < 0) return PRN_FAIL_RENDER;
    if (pages == 0) return PRN_FAIL_EMPTY;
    const off_t size = ::lseek(memory.fd, 0, SEEK_END);
    if (size <= 0 || ::lseek(memory.fd, 0, SEEK_SET) != 0) return PRN_FAIL_RENDER;
    pdf.resize(size_t(size));
    size_t done = 0;
    while (done < pdf.size()) {
        const ssize_t n = ::read(memory.fd, pdf.data() + done, pdf.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return PRN_FAIL_RENDER;
        done += size_t(n);
    }
    return PRN_SENT;
}

// A raw job is appended; a PDF replaces what the file held.
PrinterFailure send_to_file(std::span<const uint8_t> bytes, const std::string& path, bool replace,
                            const PrinterSendOptions& options) {
    TargetWait wait{options};
    Fd file;
    const PrinterFailure opened =
        open_target(path, O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_APPEND), wait, file);
    if (opened != PRN_SENT) return opened;
    const PrinterFailure written = write_all(file.fd, bytes, wait);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (written != PRN_SENT) return written;
    return closed == 0 ? PRN_SENT : PRN_FAIL_WRITE;
}

PrinterFailure send_to_child(std::span<const uint8_t> bytes, const char* const argv[], ChildOutput out,
                             const PrinterSendOptions& options) {
    Child child;
    if (!child_start(child, argv, out, nullptr)) return PRN_FAIL_OPEN;
    TargetWait wait{options};
    const PrinterFailure written = write_all(child.input.fd, bytes, wait);
    if (written == PRN_FAIL_STALLED || written == PRN_FAIL_STOPPED) {
        child_kill(child);
        return written;
    }
    const PrinterFailure ended = child_finish(child, wait);
    // A command that failed is the cause of any write it broke off.
    if (ended == PRN_FAIL_COMMAND || written == PRN_SENT) return ended;
    return written;
}

PrinterFailure send_to_command(std::span<const uint8_t> bytes, const std::string& command,
                               const PrinterSendOptions& options) {
    if (command.empty()) return PRN_FAIL_OPEN;
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    return send_to_child(bytes, argv, CHILD_OUT_INHERIT, options);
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

// What a child writes to its captured output until it closes it (at most
// a few kilobytes); PRN_SENT, or the reason the wait was given up (the
// child ended).
PrinterFailure read_answer(Child& child, TargetWait& wait, std::string& answer) {
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(child.output.fd, buffer, sizeof buffer);
        if (n > 0 && answer.size() <= 4096) {
            answer.append(buffer, size_t(n));
            wait.progress();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const PrinterFailure given_up = wait.slice(child.output.fd, POLLIN);
            if (given_up == PRN_SENT) continue;
            child_kill(child);
            return given_up;
        }
        return PRN_SENT;
    }
}

// The CUPS default destination from "lpstat -d"; empty when there is none
// (or lpstat did not answer in time). *failure is set when the user gave
// the job up meanwhile.
std::string cups_default_queue(const PrinterSendOptions& options, PrinterFailure* failure) {
    const std::string lpstat = find_program("lpstat");
    if (lpstat.empty()) return {};
    const char* const argv[] = {lpstat.c_str(), "-d", nullptr};
    std::string storage;
    std::vector<char*> env = c_locale_environment(storage);
    Child child;
    if (!child_start(child, argv, CHILD_OUT_CAPTURE, env.data())) return {};
    child.input.reset();
    TargetWait wait{options};
    std::string answer;
    PrinterFailure asked = read_answer(child, wait, answer);
    if (asked == PRN_SENT) asked = child_finish(child, wait);
    if (asked == PRN_FAIL_STOPPED) *failure = asked;
    if (asked != PRN_SENT) return {};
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

PrinterDelivery send_to_default(std::span<const uint8_t> pdf, const PrinterSendOptions& options) {
    PrinterDelivery delivery;
    const std::string queue = cups_default_queue(options, &delivery.failure);
    if (delivery.failure != PRN_SENT) return delivery;
    const std::string lp = queue.empty() ? std::string() : find_program("lp");
    if (!lp.empty()) {
        const char* const argv[] = {lp.c_str(), "-d", queue.c_str(), "-t", "ORNEKA", "--", nullptr};
        delivery.failure = send_to_child(pdf, argv, CHILD_OUT_DISCARD, options);
        delivery.queue = queue;
        return delivery;
    }
    Fd file = new_pdf_file(delivery.pdf_file);
    if (file.fd < 0) {
        delivery.failure = PRN_FAIL_OPEN;
        return delivery;
    }
    TargetWait wait{options};
    const PrinterFailure written = write_all(file.fd, pdf, wait);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (written != PRN_SENT || closed != 0) {
        delivery.failure = written != PRN_SENT ? written : PRN_FAIL_WRITE;
        ::unlink(delivery.pdf_file.c_str());  // no half-written PDF left behind
    }
    return delivery;
}

}  // namespace

PrinterDelivery printer_send(std::span<const uint8_t> stream, const PrinterTarget& target,
                             const PrinterSendOptions& options) {
    SigpipeIgnored guard;
    PrinterDelivery delivery;
    std::vector<uint8_t> pdf;
    const bool as_pdf = target.kind != PRN_TARGET_FILE && target.kind != PRN_TARGET_PIPE;
    if (as_pdf) {
        delivery.failure = render_pdf(stream, pdf);
        if (delivery.failure != PRN_SENT) return delivery;
    }
    switch (target.kind) {
    case PRN_TARGET_FILE: delivery.failure = send_to_file(stream, target.where, false, options); break;
    case PRN_TARGET_PIPE: delivery.failure = send_to_command(stream, target.where, options); break;
    case PRN_TARGET_PDF_FILE: delivery.failure = send_to_file(pdf, target.where, true, options); break;
    case PRN_TARGET_PDF_PIPE: delivery.failure = send_to_command(pdf, target.where, options); break;
    case PRN_TARGET_DEFAULT: delivery = send_to_default(pdf, options); break;
    }
    return delivery;
}

PrinterDelivery printer_send_job(std::span<const uint8_t> stream, bool (*cancelled)()) {
    return printer_send(stream, printer_target_parse(std::getenv(PRN_ENV)), PrinterSendOptions{cancelled});
}
