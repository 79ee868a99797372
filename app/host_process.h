// The host's programs as child processes, for the DOS shell, the tel:
// handler and the printer targets: finding a program on PATH by one rule,
// starting it with its arguments as they are (no shell in between), and
// waiting for it.
//
// A program is found only in the absolute folders of PATH (an empty or
// relative entry would mean the current directory) and only as an
// executable regular file; the first folder holding one wins. A child's
// standard streams are ours, /dev/null or a pipe; SIGPIPE, which the
// printer targets ignore while sending, is back to its default in every
// child. A child may lead a process group of its own, so that the whole
// group can be ended later.
//
// A leaf module: POSIX only, nothing of ours.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The PATH the host's programs are looked up on when PATH is unset.
constexpr const char* HOST_DEFAULT_PATH = "/usr/bin:/bin";

// The first absolute folder of `path` (a PATH value) holding an executable
// regular file `name`, as folder + "/" + name; empty when there is none.
std::string host_find_on(std::string_view path, std::string_view name);
// host_find_on over the PATH of the environment (HOST_DEFAULT_PATH when unset).
std::string host_find_program(std::string_view name);

// An open descriptor, closed when it goes out of scope.
struct HostFd {
    int fd = -1;
    HostFd() = default;
    explicit HostFd(int f) : fd(f) {}
    HostFd(const HostFd&) = delete;
    HostFd& operator=(const HostFd&) = delete;
    HostFd(HostFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    HostFd& operator=(HostFd&& other) noexcept;
    ~HostFd() { reset(); }
    void reset();
};

// Where a child's standard stream goes.
enum HostStream : int {
    HOST_STREAM_OURS = 0,  // shared with this program
    HOST_STREAM_NULL,      // /dev/null
    HOST_STREAM_PIPE,      // a pipe to this program (HostChild::input or output)
};

struct HostSpawn {
    const char* path = nullptr;         // the program, an absolute path
    const char* const* argv = nullptr;  // its arguments, argv[0] first, null-terminated
    char* const* env = nullptr;         // null: this program's environment
    HostStream in = HOST_STREAM_OURS;
    HostStream out = HOST_STREAM_OURS;
    HostStream err = HOST_STREAM_OURS;  // ours or /dev/null, never a pipe
    bool own_group = false;             // the child leads a new process group
    bool interrupts = false;            // SIGINT and SIGQUIT back to their defaults in the child
};

struct HostChild {
    pid_t pid = -1;
    pid_t group = -1;  // the child's process group when it leads one of its own, else -1
    HostFd input;      // write end of the child's standard input, when piped
    HostFd output;     // read end of the child's standard output, when piped
};

// Starts the child; false (and child.pid -1) when it could not be started.
bool host_spawn(HostChild& child, const HostSpawn& how);
// Closes the pipes and waits for the child: its wait status, -1 when there
// was no child to wait for.
int host_wait(HostChild& child);
// Whether the child has ended, without waiting; its wait status in *status
// when it has. A child that cannot be waited for counts as ended with -1.
bool host_ended(HostChild& child, int* status);
// The wait status of a program that ended by exit(0).
bool host_exit_ok(int status);
