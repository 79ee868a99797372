// The host-process module: the one PATH rule (absolute folders only, an
// executable regular file, the first folder wins), and children started
// with their arguments as given, their streams on pipes or /dev/null, a
// process group of their own, and their exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/host_process.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

void make_file(const fs::path& path, mode_t mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\nexit 0\n";
    chmod(path.c_str(), mode);
}

std::string read_all(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    return text;
}

}  // namespace

TEST(HostProcess, FindOnPathByOneRule) {
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string d = dir.path.string();
    make_file(dir.path / "rel" / "tool", 0755);            // reached only through a relative entry
    make_file(dir.path / "plain" / "tool", 0644);          // not executable
    fs::create_directories(dir.path / "folder" / "tool");  // a directory of that name
    make_file(dir.path / "a" / "tool", 0755);
    make_file(dir.path / "b" / "tool", 0755);
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);
    struct Case {
        std::string path;
        const char* found;  // in the scratch folder; empty: none
    };
    const Case cases[] = {
        {d + "/a:" + d + "/b", "a/tool"},  // the first match wins
        {d + "/b:" + d + "/a", "b/tool"},
        {"rel:.::" + d + "/b", "b/tool"},  // relative and empty entries skipped
        {"rel:.:", ""},
        {d + "/plain:" + d + "/folder:" + d + "/a", "a/tool"},  // not executable, not a file
        {d + "/plain", ""},
        {d + "/missing:" + d + "/b", "b/tool"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string want = c.found[0] == '\0' ? std::string() : d + "/" + c.found;
        EXPECT_EQ(host_find_on(c.path, "tool"), want) << c.path;
    }
    fs::current_path(old);
}

TEST(HostProcess, ChildGetsItsArgumentsAndStreams) {
    const std::string sh = host_find_on("/bin:/usr/bin", "sh");
    ASSERT_FALSE(sh.empty());
    // No shell between: the argument with a semicolon and a quote arrives as it is.
    const char* const argv[] = {"sh", "-c", "printf '%s|' \"$0\" \"$1\"; cat; exit 3", "x", "a;'b", nullptr};
    HostSpawn how;
    how.path = sh.c_str();
    how.argv = argv;
    how.in = HOST_STREAM_PIPE;
    how.out = HOST_STREAM_PIPE;
    how.err = HOST_STREAM_NULL;
    how.own_group = true;
    HostChild child;
    ASSERT_TRUE(host_spawn(child, how));
    EXPECT_EQ(child.group, child.pid);
    EXPECT_EQ(getpgid(child.pid), child.pid);
    ASSERT_EQ(::write(child.input.fd, "in", 2), 2);
    child.input.reset();
    EXPECT_EQ(read_all(child.output.fd), "x|a;'b|in");
    const int status = host_wait(child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    EXPECT_FALSE(host_exit_ok(status));
    EXPECT_EQ(child.pid, -1);
    EXPECT_EQ(host_wait(child), -1);  // nothing left to wait for
}

TEST(HostProcess, EndedWithoutWaitingAndFailedStarts) {
    const std::string truth = host_find_on("/bin:/usr/bin", "true");
    ASSERT_FALSE(truth.empty());
    const char* const argv[] = {"true", nullptr};
    HostSpawn how;
    how.path = truth.c_str();
    how.argv = argv;
    how.in = how.out = how.err = HOST_STREAM_NULL;
    HostChild child;
    ASSERT_TRUE(host_spawn(child, how));
    EXPECT_EQ(child.group, -1);  // in our process group
    int status = -1;
    while (!host_ended(child, &status)) usleep(1000);
    EXPECT_TRUE(host_exit_ok(status));

    how.path = "/nonexistent/program";
    EXPECT_FALSE(host_spawn(child, how));
    EXPECT_EQ(child.pid, -1);
    how.path = truth.c_str();
    how.err = HOST_STREAM_PIPE;  // an error stream is never piped
    EXPECT_FALSE(host_spawn(child, how));
}
