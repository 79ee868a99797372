// Sending a job's byte stream to its target on this host (see printer.h):
// appended to a file, piped into a command run by /bin/sh -c, or rendered
// to PDF (in memory first) and written to a file, piped into a command or
// handed to CUPS.
//
// Uses POSIX files and an anonymous memory file, the host-process module for
// the commands (no shell for lp and lpstat, each in a process group of its
// own) and the PDF renderer. While a job is sent SIGPIPE is
// ignored (children get the default back), so a command that stops reading
// shows up as a failed write.
//
// Nothing here waits without end: targets are opened and written without
// blocking, and every wait (for a device or pipe to take bytes, for a FIFO
// to get a reader, for a command to answer or end) is a poll in short
// slices with the caller's cancel test between them, given up when the
// target has taken nothing for the options' stall time. A command's whole
// process group is ended when its job is given up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>

#include "app/host_process.h"
#include "output/documents.h"
#include "output/printer.h"
#include "output/prn_render.h"
#include "toolkit/settings.h"

extern char** environ;

namespace {

constexpr const char* PRN_PDF_PREFIX = "orneka-print-";
constexpr int PRN_PDF_NAME_TRIES = 100000;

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
        if (prn_cancelled(options.cancel)) return PRN_FAIL_STOPPED;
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
PrinterFailure open_target(const std::string& path, int flags, TargetWait& wait, HostFd& file) {
    for (;;) {
        file = HostFd(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
        if (file.fd >= 0) return PRN_SENT;
        if (errno == EINTR) continue;
        if (errno != ENXIO) return PRN_FAIL_OPEN;
        const PrinterFailure given_up = wait.slice(-1, 0);
        if (given_up != PRN_SENT) return given_up;
    }
}

// How a command's standard output and error go.
enum ChildOutput { CHILD_OUT_INHERIT, CHILD_OUT_CAPTURE, CHILD_OUT_DISCARD };

// Starts argv[0] (an absolute path) in a process group of its own, its
// standard input from a pipe; standard output captured into a pipe, sent to
// /dev/null or left as it is, standard error with it unless left as it is.
// env: null for ours.
bool child_start(HostChild& child, const char* const argv[], ChildOutput out, char* const* env) {
    HostSpawn how;
    how.path = argv[0];
    how.argv = argv;
    how.env = env;
    how.in = HOST_STREAM_PIPE;
    how.out = out == CHILD_OUT_CAPTURE ? HOST_STREAM_PIPE
        : out == CHILD_OUT_DISCARD     ? HOST_STREAM_NULL
                                       : HOST_STREAM_OURS;
    how.err = out == CHILD_OUT_INHERIT ? HOST_STREAM_OURS : HOST_STREAM_NULL;
    how.own_group = true;
    if (!host_spawn(child, how)) return false;
    // Our ends of the pipes never block; the child's stay as it expects them.
    for (const int fd : {child.input.fd, child.output.fd})
        if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Ends the child's whole process group and collects the child.
void child_kill(HostChild& child) {
    if (child.group > 0) ::kill(-child.group, SIGKILL);
    host_wait(child);
}

// Waits for the child to end, in slices: PRN_SENT when it exited with
// status 0, PRN_FAIL_COMMAND when it failed; when the wait is given up the
// child is ended with its group and the reason returned.
PrinterFailure child_finish(HostChild& child, TargetWait& wait) {
    child.input.reset();
    child.output.reset();
    wait.progress();
    for (int status = 0;;) {
        if (host_ended(child, &status)) return host_exit_ok(status) ? PRN_SENT : PRN_FAIL_COMMAND;
        const PrinterFailure given_up = wait.slice(-1, 0);
        if (given_up != PRN_SENT) {
            child_kill(child);
            return given_up;
        }
    }
}

// The job laid out as PDF, into memory first: a target is opened only for
// a PDF that was made, and a job without a page gives none.
PrinterFailure render_pdf(std::span<const uint8_t> stream, std::vector<uint8_t>& pdf) {
    HostFd memory(memfd_create("orneka-pdf", MFD_CLOEXEC));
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
    HostFd file;
    const PrinterFailure opened =
        open_target(path, O_WRONLY | O_CREAT | (replace ? O_TRUNC : O_APPEND), wait, file);
    if (opened != PRN_SENT) return opened;
    const PrinterFailure written = write_all(file.fd, bytes, wait);
    // A terminal (a serial printer) given up would hold its close until
    // what it still holds has gone out: that is dropped instead.
    if (written != PRN_SENT && ::isatty(file.fd)) ::tcflush(file.fd, TCOFLUSH);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (written != PRN_SENT) return written;
    return closed == 0 ? PRN_SENT : PRN_FAIL_WRITE;
}

PrinterFailure send_to_child(std::span<const uint8_t> bytes, const char* const argv[], ChildOutput out,
                             const PrinterSendOptions& options) {
    HostChild child;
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
PrinterFailure read_answer(HostChild& child, TargetWait& wait, std::string& answer) {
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
    const std::string lpstat = host_find_program("lpstat");
    if (lpstat.empty()) return {};
    const char* const argv[] = {lpstat.c_str(), "-d", nullptr};
    std::string storage;
    std::vector<char*> env = c_locale_environment(storage);
    HostChild child;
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

// A new PDF file in the documents folder (documents.h) that no earlier
// job wrote.
HostFd new_pdf_file(std::string& name) {
    for (int n = 1; n <= PRN_PDF_NAME_TRIES; ++n) {
        name = documents_path(PRN_PDF_PREFIX + std::to_string(n) + ".pdf");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return HostFd(fd);
        if (errno != EEXIST) break;
    }
    name.clear();
    return HostFd();
}

PrinterDelivery send_to_default(std::span<const uint8_t> pdf, const PrinterSendOptions& options) {
    PrinterDelivery delivery;
    const std::string queue = cups_default_queue(options, &delivery.failure);
    if (delivery.failure != PRN_SENT) return delivery;
    const std::string lp = queue.empty() ? std::string() : host_find_program("lp");
    if (!lp.empty()) {
        const char* const argv[] = {lp.c_str(), "-d", queue.c_str(), "-t", "ORNEKA", "--", nullptr};
        delivery.failure = send_to_child(pdf, argv, CHILD_OUT_DISCARD, options);
        delivery.queue = queue;
        return delivery;
    }
    HostFd file = new_pdf_file(delivery.pdf_file);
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

PrinterDelivery prn_send(std::span<const uint8_t> stream, const PrinterTarget& target,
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

PrinterDelivery prn_send_job(std::span<const uint8_t> stream, const PrnCancel& cancel) {
    return prn_send(stream, prn_target_parse(settings_get(SETTING_PRN)), PrinterSendOptions{cancel});
}
