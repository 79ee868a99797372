// The DOS shell on this host: the user's command interpreter as a waited-for
// child process.
//
// The interpreter is $SHELL when that is an absolute path to an executable
// file, else /bin/sh; it is never looked up in the current directory. With a
// terminal on standard input it runs there; without one it runs inside
// x-terminal-emulator when that is found on PATH (relative PATH entries,
// which would mean the current directory, are skipped); otherwise nothing
// is run, as if the user had typed EXIT at once. Uses POSIX only.
#include "app/vosk.h"
#include "toolkit/settings.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

static bool is_executable_file(const std::string& path) {
    return !path.empty() && path[0] == '/' && access(path.c_str(), X_OK) == 0;
}

std::string shell_interpreter_path() {
    const char* shell = settings_get(SETTING_SHELL);
    if (shell && is_executable_file(shell)) return shell;
    return "/bin/sh";
}

std::string shell_find_on_path(const char* name) {
    const char* path = settings_get(SETTING_PATH);
    if (!path) return {};
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir[0] == '/') {
            std::string candidate = dir + "/" + name;
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Runs the program at `path` (absolute) and waits for it; the program itself
// ignores the terminal's interrupt keys meanwhile, the child does not.
static void run_and_wait(const char* path, char* const argv[]) {
    struct sigaction ignore {
    }, old_int{}, old_quit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int);
    sigaction(SIGQUIT, &ignore, &old_quit);

    pid_t child = fork();
    if (child == 0) {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
        execv(path, argv);
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGQUIT, &old_quit, nullptr);
}

void shell_run_interpreter() {
    std::string shell = shell_interpreter_path();
    std::fflush(stdout);
    if (isatty(STDIN_FILENO)) {
        std::string name = shell.substr(shell.rfind('/') + 1);
        char* argv[] = {name.data(), nullptr};
        run_and_wait(shell.c_str(), argv);
        return;
    }
    std::string terminal = shell_find_on_path("x-terminal-emulator");
    if (terminal.empty()) return;
    std::string option = "-e";
    char* argv[] = {terminal.data(), option.data(), shell.data(), nullptr};
    run_and_wait(terminal.c_str(), argv);
}
