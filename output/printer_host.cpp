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
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
    return host_spawn(child, how);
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
PrinterFailure send_to_file(std::span<const uint8_t> bytes, const std::string& path, bool replace) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_APPEND);
    HostFd file(::open(path.c_str(), flags, 0666));
    if (file.fd < 0) return PRN_FAIL_OPEN;
    const bool written = write_all(file.fd, bytes);
    const int closed = ::close(file.fd);
    file.fd = -1;
    return written && closed == 0 ? PRN_SENT : PRN_FAIL_WRITE;
}

PrinterFailure send_to_child(std::span<const uint8_t> bytes, const char* const argv[], ChildOutput out) {
    HostChild child;
    if (!child_start(child, argv, out, nullptr)) return PRN_FAIL_OPEN;
    const bool written = write_all(child.input.fd, bytes);
    // A command that failed is the cause of any write it broke off.
    if (!host_exit_ok(host_wait(child))) return PRN_FAIL_COMMAND;
    return written ? PRN_SENT : PRN_FAIL_WRITE;
}

PrinterFailure send_to_command(std::span<const uint8_t> bytes, const std::string& command) {
    if (command.empty()) return PRN_FAIL_OPEN;
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    return send_to_child(bytes, argv, CHILD_OUT_INHERIT);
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
    const std::string lpstat = host_find_program("lpstat");
    if (lpstat.empty()) return {};
    const char* const argv[] = {lpstat.c_str(), "-d", nullptr};
    std::string storage;
    std::vector<char*> env = c_locale_environment(storage);
    HostChild child;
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
    if (!host_exit_ok(host_wait(child))) return {};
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

PrinterDelivery send_to_default(std::span<const uint8_t> pdf) {
    PrinterDelivery delivery;
    const std::string queue = cups_default_queue();
    const std::string lp = queue.empty() ? std::string() : host_find_program("lp");
    if (!lp.empty()) {
        const char* const argv[] = {lp.c_str(), "-d", queue.c_str(), "-t", "ORNEKA", "--", nullptr};
        delivery.failure = send_to_child(pdf, argv, CHILD_OUT_DISCARD);
        delivery.queue = queue;
        return delivery;
    }
    HostFd file = new_pdf_file(delivery.pdf_file);
    if (file.fd < 0) {
        delivery.failure = PRN_FAIL_OPEN;
        return delivery;
    }
    const bool written = write_all(file.fd, pdf);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (!written || closed != 0) {
        delivery.failure = PRN_FAIL_WRITE;
        ::unlink(delivery.pdf_file.c_str());  // no half-written PDF left behind
    }
    return delivery;
}

}  // namespace

PrinterDelivery prn_send(std::span<const uint8_t> stream, const PrinterTarget& target) {
    SigpipeIgnored guard;
    PrinterDelivery delivery;
    std::vector<uint8_t> pdf;
    const bool as_pdf = target.kind != PRN_TARGET_FILE && target.kind != PRN_TARGET_PIPE;
    if (as_pdf) {
        delivery.failure = render_pdf(stream, pdf);
        if (delivery.failure != PRN_SENT) return delivery;
    }
    switch (target.kind) {
    case PRN_TARGET_FILE: delivery.failure = send_to_file(stream, target.where, false); break;
    case PRN_TARGET_PIPE: delivery.failure = send_to_command(stream, target.where); break;
    case PRN_TARGET_PDF_FILE: delivery.failure = send_to_file(pdf, target.where, true); break;
    case PRN_TARGET_PDF_PIPE: delivery.failure = send_to_command(pdf, target.where); break;
    case PRN_TARGET_DEFAULT: delivery = send_to_default(pdf); break;
    }
    return delivery;
}

PrinterDelivery prn_send_job(std::span<const uint8_t> stream) {
    return prn_send(stream, prn_target_parse(settings_get(SETTING_PRN)));
}
