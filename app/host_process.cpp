// The host's programs as child processes (see host_process.h): the PATH
// rule, posix_spawn with the child's streams and signals set up, and
// waitpid. Uses POSIX and the settings module (PATH) only.
#include "app/host_process.h"
#include "toolkit/settings.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Finds a program, starts it with chosen streams and signals, and collects its wait status.
// host_spawn gathers the file actions and attributes in a SpawnSetup, spawns, and leaves our pipe
// ends and the pid in the HostChild. That record then goes to host_wait, which blocks, or to
// host_ended, which polls; whichever reaps the child sets pid to -1, so later calls report -1 at
// once. Descriptors are owned by HostFd throughout, so early returns leak none.
extern char** environ;

std::string host_find_on(std::string_view path, std::string_view name) {
    // Each round cuts one folder off the front, so the loop ends even when entries are skipped:
    // "/usr/bin::bin:/bin" tries /usr/bin, passes over the empty entry and "bin", then tries /bin.
    while (!path.empty()) {
        const size_t colon = path.find(':');
        const std::string_view folder = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat st {};
        // The regular-file test is needed because a searchable folder passes the X_OK test too.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string host_find_program(std::string_view name) {
    const char* path = settings_get(SETTING_PATH);
    return host_find_on(path != nullptr ? path : HOST_DEFAULT_PATH, name);
}

HostFd& HostFd::operator=(HostFd&& other) noexcept {
    // Without this test, self-assignment would close the descriptor it is meant to keep.
    if (this != &other) {
        reset();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void HostFd::reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

namespace {

// The spawn's file and signal set-up, released when it goes out of scope.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    // A copy would destroy the same actions and attributes twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// Sets up child stream `target` (0, 1 or 2). A pipe's end for the child is
// kept in child_end until the spawn; ours goes to ours_end.
bool set_stream(SpawnSetup& setup, int target, HostStream stream, HostFd& child_end, HostFd& ours_end) {
    if (stream == HOST_STREAM_NULL)
        return posix_spawn_file_actions_addopen(&setup.actions, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    if (stream != HOST_STREAM_PIPE) return true;
    int ends[2];
    // Close-on-exec keeps the child from inheriting our end; holding the write end of its own
    // input, it would never see end of file. The dup2 copy on the target does not carry the flag.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    child_end = HostFd(target == 0 ? ends[0] : ends[1]);
    ours_end = HostFd(target == 0 ? ends[1] : ends[0]);
    return posix_spawn_file_actions_adddup2(&setup.actions, child_end.fd, target) == 0;
}

void set_signals(SpawnSetup& setup, const HostSpawn& how) {
    sigset_t defaults;
    sigemptyset(&defaults);
    // Ignored signals stay ignored across exec, so they must be reset explicitly.
    sigaddset(&defaults, SIGPIPE);
    if (how.interrupts) {
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
    }
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGDEF;
    if (how.own_group) {
        // Group 0 means a new group numbered by the child's own pid.
        posix_spawnattr_setpgroup(&setup.attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&setup.attr, flags);
}

}  // namespace

bool host_spawn(HostChild& child, const HostSpawn& how) {
    // Assigning a fresh record also closes pipes left from an earlier child.
    child = HostChild{};
    if (how.path == nullptr || how.argv == nullptr || how.argv[0] == nullptr) return false;
    SpawnSetup setup;
    HostFd child_in, child_out, unused;  // closed here once the child has its copies
    if (!set_stream(setup, 0, how.in, child_in, child.input)) return false;
    if (!set_stream(setup, 1, how.out, child_out, child.output)) return false;
    if (how.err == HOST_STREAM_PIPE) return false;
    if (!set_stream(setup, 2, how.err, unused, unused)) return false;
    set_signals(setup, how);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, how.path, &setup.actions, &setup.attr,
                               const_cast<char* const*>(how.argv), how.env != nullptr ? how.env : environ);
    // posix_spawn returns the error number itself; resetting child closes our pipe ends.
    if (rc != 0) {
        child = HostChild{};
        return false;
    }
    child.pid = pid;
    // Stays set after the child is reaped, since other members of the group may still be running.
    child.group = how.own_group ? pid : -1;
    return true;
}

int host_wait(HostChild& child) {
    // Closing before waiting gives a child that reads its input an end of file, and keeps one from
    // blocking forever on a full output pipe. Output still wanted must be read before this call.
    child.input.reset();
    child.output.reset();
    if (child.pid < 0) return -1;
    int status = 0;
    pid_t r;
    while ((r = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {}
    // A reaped pid may be reused by the system, so it must not be waited for again.
    child.pid = -1;
    return r < 0 ? -1 : status;
}

bool host_ended(HostChild& child, int* status) {
    if (child.pid < 0) {
        *status = -1;
        return true;
    }
    int got = 0;
    const pid_t r = waitpid(child.pid, &got, WNOHANG);
    // Still running: the pipes stay open and *status is untouched.
    if (r == 0) return false;
    child.pid = -1;
    child.input.reset();
    child.output.reset();
    *status = r < 0 ? -1 : got;
    return true;
}

// The sign test keeps the -1 of a failed wait away from the macros; exit(3) and death by a signal
// both give false.
bool host_exit_ok(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
