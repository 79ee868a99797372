// The DOS shell's host side: which interpreter runs, and that it runs as a
// waited-for child inside a terminal emulator when the program has no
// terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/vosk.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Environment variables set for one test and put back afterwards.
struct EnvGuard {
    // The name is copied because the destructor needs it after the caller's pointer may be gone.
    std::string name;
    // Tells an unset variable from one set to an empty string; the destructor must unset the first
    // and put back the second.
    bool had;
    std::string old;
    EnvGuard(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // Copied before the change below, since setenv and unsetenv may invalidate the text getenv
        // points to.
        if (had) old = v;
        // A null value removes the variable for the guard's lifetime; an empty string still sets
        // it.
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvGuard() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

void write_script(const fs::path& file, const std::string& body) {
    std::ofstream(file) << "#!/bin/sh\n" << body;
    // The temporary stream above is already closed here, so the script is complete and can be
    // executed. A newly created file has no execute bits, so they are added.
    chmod(file.c_str(), 0755);
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(ShellHost, InterpreterIsAnAbsoluteExecutableShellOrBinSh) {
    ScratchDir dir;
    write_script(dir.path / "myshell", "exit 0\n");
    std::ofstream(dir.path / "plain") << "not executable\n";
    struct Case {
        std::string shell;
        std::string expected;
    };
    const Case cases[] = {
        {(dir.path / "myshell").string(), (dir.path / "myshell").string()},
        {"myshell", "/bin/sh"},  // relative: never the current directory
        {"./myshell", "/bin/sh"},
        {(dir.path / "missing").string(), "/bin/sh"},
        {(dir.path / "plain").string(), "/bin/sh"},
        {"", "/bin/sh"},
    };
    fs::path old = fs::current_path();
    fs::current_path(dir.path);
    for (const Case& c : cases) {
        EnvGuard shell("SHELL", c.shell.c_str());
        EXPECT_EQ(shell_interpreter_path(), c.expected) << c.shell;
    }
    EnvGuard unset("SHELL", nullptr);
    EXPECT_EQ(shell_interpreter_path(), "/bin/sh");
    fs::current_path(old);
}

// Without a terminal the interpreter runs in the terminal emulator, and the
// call returns only after the child has ended.
TEST(ShellHost, WithoutTerminalRunsTheShellInTheEmulatorAndWaits) {
    ScratchDir dir;
    fs::path log = dir.path / "log";
    write_script(dir.path / "myshell", "sleep 0.2; echo \"shell $0 $#\" >>" + log.string() + "\n");
    write_script(dir.path / "x-terminal-emulator",
                 "echo \"terminal $1 $2\" >>" + log.string() + "\n\"$2\"\n");
    EnvGuard shell("SHELL", (dir.path / "myshell").c_str());
    EnvGuard path("PATH", (dir.path.string() + ":/usr/bin:/bin").c_str());

    int saved = dup(STDIN_FILENO);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, STDIN_FILENO);
    shell_run_interpreter();
    {
        EnvGuard no_terminal("PATH", "/nonexistent");
        shell_run_interpreter();  // no emulator either: nothing runs
    }
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(null_fd);

    EXPECT_EQ(read_all(log),
              "terminal -e " + (dir.path / "myshell").string() + "\nshell " +
                  (dir.path / "myshell").string() + " 0\n");
}
