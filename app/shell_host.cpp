// The DOS shell on this host: the user's command interpreter as a waited-for
// child process.
//
// The interpreter is $SHELL when that is an absolute path to an executable
// file, else /bin/sh; it is never looked up in the current directory. With a
// terminal on standard input it runs there; without one it runs inside
// x-terminal-emulator when that is found on PATH (by the host-process rule:
// absolute entries only); otherwise nothing is run, as if the user had typed
// EXIT at once. Uses POSIX signals and the host-process module.
#include "app/vosk.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "app/host_process.h"
#include "toolkit/settings.h"

static bool is_executable_file(const std::string& path) {
    return !path.empty() && path[0] == '/' && access(path.c_str(), X_OK) == 0;
}

std::string shell_interpreter_path() {
    const char* shell = settings_get(SETTING_SHELL);
    if (shell && is_executable_file(shell)) return shell;
    return "/bin/sh";
}

// Runs the program at `path` (absolute) and waits for it; the program itself
// ignores the terminal's interrupt keys meanwhile, the child does not (unless
// this program was started with them ignored).
static void run_and_wait(const char* path, const char* const argv[]) {
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    HostSpawn how;
    how.path = path;
    how.argv = argv;
    how.interrupts = old_int.sa_handler != SIG_IGN;
    HostChild child;
    if (host_spawn(child, how)) host_wait(child);
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

void shell_run_interpreter() {
    std::string shell = shell_interpreter_path();
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        const std::string name = shell.substr(shell.rfind('/') + 1);
        const char* const argv[] = {name.c_str(), nullptr};
        run_and_wait(shell.c_str(), argv);
        return;
    }
    const std::string terminal = host_find_program("x-terminal-emulator");
    if (terminal.empty()) return;
    const char* const argv[] = {terminal.c_str(), "-e", shell.c_str(), nullptr};
    run_and_wait(terminal.c_str(), argv);
}
