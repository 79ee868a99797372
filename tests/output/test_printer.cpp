// The printer byte layer (tab stops, field formats, the job sequences) and
// the targets a job is sent to: files appended, commands fed through a
// pipe, and the failures that must be reported (a target that cannot be
// opened, a command exiting non-zero, a full device, a command that stops
// reading), and targets that keep a job waiting (a FIFO no one opens or
// reads, a terminal that takes nothing, a command that never reads or never
// ends), given up after the wait or by the cancel test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/printer.h"
#include "tests/output/print_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string stream_of(void (*emit)(const PrnSink&)) {
    std::vector<uint8_t> bytes;
    emit(prn_sink_into(bytes));
    return bytes_of(bytes);
}

// Copies by the string's length, not up to a zero byte, so binary jobs arrive whole.
std::vector<uint8_t> job_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(PrinterBytes, JobSequences) {
    EXPECT_EQ(stream_of([](const PrnSink& out) {
                  printer_begin(out);
                  printer_end(out);
              }),
              JOB_START + JOB_END);
    EXPECT_EQ(JOB_START, std::string("\x1B\x63\x31\x1B\x3E\x1B\x54\x31\x37\x1B\x4C\x30\x30\x35"));
}

TEST(PrinterBytes, TabStopsAndFields) {
    struct Case {
        void (*emit)(const PrnSink&);
        std::string bytes;
    };
    const Case cases[] = {
        {[](const PrnSink& out) { printer_tab(out, 2); }, "\x1B\x28\x30\x30\x32\x2E"},
        {[](const PrnSink& out) { printer_tab(out, 1000); }, "\x1B(1000."},
        {[](const PrnSink& out) { printer_tab(out, -5); }, "\x1B\x28\x2D\x30\x35\x2E"},
        {[](const PrnSink& out) { printer_field(out, 56, "\t%-.15s\r\n", ""); },
         "\x1B\x28\x30\x35\x36\x2E\x09\x20\x0D\x0A"},
        {[](const PrnSink& out) { printer_field(out, 56, "\t[%-15s]\r\n", ""); },
         "\x1B(056.\t[               ]\r\n"},
        // "%-15s" pads and never cuts; a precision cuts by bytes, never inside
        // a double-byte character: a space takes the place of its half, so
        // the bytes after it stay where they were.
        {[](const PrnSink& out) { printer_field(out, 2, "\t[%-15s]", "0123456789abcdefgh"); },
         "\x1B(002.\t[0123456789abcdefgh]"},
        {[](const PrnSink& out) { printer_field(out, 2, "\t%-.3s\n", "あい"); }, "\x1B(002.\tあ \n"},
        {[](const PrnSink& out) { printer_field(out, 2, "\t%-.4s\n", "あい"); }, "\x1B(002.\tあい\n"},
        {[](const PrnSink& out) { printer_field(out, 2, "\t[%-6.3s]", "aあい"); }, "\x1B(002.\t[aあ   ]"},
        {[](const PrnSink& out) { printer_field(out, 2, "\t[%6.2s]", "aあ"); }, "\x1B(002.\t[    a ]"},
        // Half-width kana: one byte each.
        {[](const PrnSink& out) { printer_field(out, 2, "\t%-.2s\n", "ｱｲｳ"); }, "\x1B(002.\tｱｲ\n"},
        {[](const PrnSink& out) {
             printer_field(out, 2, "\t〒%-.6s\r\n",
                           std::string_view("12\0"
                                            "34",
                                            5));
         },
         "\x1B(002.\t〒12\r\n"},
        {[](const PrnSink& out) { printer_field(out, 2, "%5s|%%|%d", "ab"); }, "\x1B(002.   ab|%|%d"},
        {[](const PrnSink& out) { printer_field(out, 2, "%-40s|", "ab"); },
         "\x1B(002.ab" + std::string(38, ' ') + "|"},
        {[](const PrnSink& out) { printer_text(out, "a\nb"); }, "a\nb"},
    };
    for (const Case& c : cases) EXPECT_EQ(stream_of(c.emit), c.bytes);
}

TEST(PrinterTargets, ParsedFromTheSetting) {
    struct Case {
        const char* value;
        PrinterTargetKind kind;
        const char* where;
    };
    const Case cases[] = {
        {nullptr, PRN_TARGET_DEFAULT, ""},
        {"", PRN_TARGET_DEFAULT, ""},
        {"/dev/usb/lp0", PRN_TARGET_FILE, "/dev/usb/lp0"},
        {"|lp -o raw", PRN_TARGET_PIPE, "lp -o raw"},
        {"pdf:out.pdf", PRN_TARGET_PDF_FILE, "out.pdf"},
        {"pdf:|lp", PRN_TARGET_PDF_PIPE, "lp"},
    };
    for (const Case& c : cases) {
        const PrinterTarget t = prn_target_parse(c.value);
        EXPECT_EQ(t.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(t.where, c.where);
    }
}

TEST(PrinterTargets, FileTargetAppendsEachJob) {
    ScratchDir tmp;
    const std::string path = tmp.file("printer.prn");
    const std::string job1(
        "\x1B"
        "c1 one\n\0\x86\xA5",
        10),
        job2 = "two\r\n\f";
    EXPECT_EQ(prn_send(job_bytes(job1), {PRN_TARGET_FILE, path}).failure, PRN_SENT);
    EXPECT_EQ(prn_send(job_bytes(job2), {PRN_TARGET_FILE, path}).failure, PRN_SENT);
    EXPECT_EQ(read_file(path), job1 + job2);
}

TEST(PrinterTargets, CommandGetsTheBytesThroughAPipe) {
    ScratchDir tmp;
    const std::string out = tmp.file("piped");
    std::string big;
    for (int i = 0; i < 200000; ++i) big += char(i * 7);
    EXPECT_EQ(prn_send(job_bytes(big), {PRN_TARGET_PIPE, "cat > '" + out + "'"}).failure, PRN_SENT);
    EXPECT_EQ(read_file(out), big);
}

TEST(PrinterTargets, FailuresAreReported) {
    ScratchDir tmp;
    std::string big(1 << 20, 'x');  // more than a pipe holds
    struct Case {
        PrinterTarget target;
        PrinterFailure failure;
    };
    const Case cases[] = {
        {{PRN_TARGET_FILE, tmp.file("missing/dir/out.prn")}, PRN_FAIL_OPEN},
        {{PRN_TARGET_FILE, "/dev/full"}, PRN_FAIL_WRITE},
        {{PRN_TARGET_PIPE, "cat >/dev/null; exit 1"}, PRN_FAIL_COMMAND},
        {{PRN_TARGET_PIPE, tmp.file("no-such-command")}, PRN_FAIL_COMMAND},
        {{PRN_TARGET_PIPE, ""}, PRN_FAIL_OPEN},
        // Stops reading at once: the write fails, SIGPIPE does not end us.
        {{PRN_TARGET_PIPE, "exec 0<&-; sleep 0"}, PRN_FAIL_WRITE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prn_send(job_bytes(big), c.target).failure, c.failure) << c.target.where;
}

// ---------------------------------------------------------------------------
// PDF targets and the default

namespace {

// One tab stop, one line and one form feed: the form feed closes the page, and the end sequence
// after it must not start a second.
const std::string one_page = JOB_START + "\x1B(010.\tORNEKA PDF\r\n\f" + JOB_END;

// What a command prints, from its standard output.
std::string output_of(const std::string& command) {
    std::string text;
    // The exit status is not looked at. A tool that is missing or fails yields no text, and the
    // caller's search then fails.
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

std::string pdf_text(const std::string& path) {
    return output_of("pdftotext -layout '" + path + "' - 2>/dev/null");
}

// Opening with "w" replaces an earlier script of the same name, which lets a test change a
// command's behaviour halfway. A failed ASSERT leaves this helper but not the test that called it.
void write_script(const std::string& path, const std::string& body) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body).c_str(), f);
    std::fclose(f);
    // The shell's PATH search needs the execute bit to run it.
    chmod(path.c_str(), 0755);
}

}  // namespace

TEST(PdfTargets, RenderedIntoAFileOrACommand) {
    ScratchDir tmp;
    const std::string file = tmp.file("job.pdf"), piped = tmp.file("piped.pdf");
    EXPECT_EQ(prn_send(job_bytes(one_page), {PRN_TARGET_PDF_FILE, file}).failure, PRN_SENT);
    EXPECT_EQ(prn_send(job_bytes(one_page), {PRN_TARGET_PDF_FILE, file}).failure, PRN_SENT);  // replaced
    EXPECT_EQ(prn_send(job_bytes(one_page), {PRN_TARGET_PDF_PIPE, "cat > '" + piped + "'"}).failure,
              PRN_SENT);
    for (const std::string& pdf : {file, piped}) {
        EXPECT_TRUE(read_file(pdf).starts_with("%PDF")) << pdf;
        EXPECT_NE(output_of("pdfinfo '" + pdf + "' | tr -s ' '").find("Pages: 1\n"), std::string::npos)
            << pdf;
        EXPECT_NE(pdf_text(pdf).find("ORNEKA PDF"), std::string::npos) << pdf;
    }
}

TEST(PdfTargets, NothingToRenderOrNoFont) {
    ScratchDir tmp;
    const std::string file = tmp.file("none.pdf");
    EXPECT_EQ(prn_send(job_bytes(JOB_START + JOB_END), {PRN_TARGET_PDF_FILE, file}).failure, PRN_FAIL_EMPTY);
    setenv("RUFELI_PRN_FONT", tmp.file("no-such-font.ttf").c_str(), 1);
    EXPECT_EQ(prn_send(job_bytes(one_page), {PRN_TARGET_PDF_FILE, file}).failure, PRN_FAIL_RENDER);
    unsetenv("RUFELI_PRN_FONT");
    EXPECT_FALSE(std::filesystem::exists(file));  // no target opened for a PDF that was not made
}

TEST(PdfTargets, DefaultGoesToTheCupsDefaultOrANewFile) {
    ScratchDir tmp;
    const std::filesystem::path old_dir = std::filesystem::current_path();
    std::filesystem::current_path(tmp.path);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::filesystem::create_directory(tmp.path / "bin");
    setenv("PATH", (tmp.file("bin") + ":/usr/bin:/bin").c_str(), 1);

    // No CUPS default destination: orneka-print-1.pdf, then -2.
    write_script(tmp.file("bin/lpstat"), "echo 'no system default destination'; exit 1\n");
    const PrinterDelivery first = prn_send(job_bytes(one_page), {});
    const PrinterDelivery second = prn_send(job_bytes(one_page), {});
    EXPECT_EQ(first.failure, PRN_SENT);
    EXPECT_EQ(first.pdf_file, "orneka-print-1.pdf");
    EXPECT_EQ(second.pdf_file, "orneka-print-2.pdf");
    EXPECT_TRUE(read_file(tmp.file("orneka-print-1.pdf")).starts_with("%PDF"));
    EXPECT_TRUE(read_file(tmp.file("orneka-print-2.pdf")).starts_with("%PDF"));
    EXPECT_EQ(prn_send(job_bytes(JOB_START + JOB_END), {}).failure, PRN_FAIL_EMPTY);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("orneka-print-3.pdf")));

    // A default destination (asked in the C locale): the PDF into lp.
    write_script(tmp.file("bin/lpstat"),
                 "[ \"$LC_ALL\" = C ] && echo 'system default destination: Office_Laser'\n");
    write_script(tmp.file("bin/lp"),
                 "echo \"$@\" > '" + tmp.file("lp.args") + "'; cat > '" + tmp.file("lp.pdf") + "'\n");
    const PrinterDelivery queued = prn_send(job_bytes(one_page), {});
    EXPECT_EQ(queued.failure, PRN_SENT);
    EXPECT_EQ(queued.queue, "Office_Laser");
    EXPECT_TRUE(queued.pdf_file.empty());
    EXPECT_EQ(read_file(tmp.file("lp.args")), "-d Office_Laser -t ORNEKA --\n");
    EXPECT_TRUE(read_file(tmp.file("lp.pdf")).starts_with("%PDF"));
    // lp refusing the job is a failure.
    write_script(tmp.file("bin/lp"), "cat >/dev/null; exit 1\n");
    EXPECT_EQ(prn_send(job_bytes(one_page), {}).failure, PRN_FAIL_COMMAND);

    setenv("PATH", old_path.c_str(), 1);
    std::filesystem::current_path(old_dir);
}

// ---------------------------------------------------------------------------
// Targets that keep a job waiting: given up after the wait (shortened here
// from its ten seconds), a command ended with everything it started.

namespace {

constexpr int SHORT_STALL_MS = 200;

// True when pid is no longer running (gone, or only its exit status left).
bool process_gone(pid_t pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (f == nullptr) return true;
    char state = '?';
    const int got = std::fscanf(f, "%*d (%*[^)]) %c", &state);
    std::fclose(f);
    return got == 1 && (state == 'Z' || state == 'X');
}

// The same, given the few moments a signal takes to end a process that is
// not our child (nothing waits for it to die).
bool process_ended(pid_t pid) {
    for (int tries = 0; tries < 500; ++tries) {
        if (process_gone(pid)) return true;
        usleep(10000);
    }
    return false;
}

}  // namespace

TEST(StalledTargets, GivenUpAndCommandsEnded) {
    ScratchDir tmp;
    const std::string fifo = tmp.file("fifo"), unread = tmp.file("unread"), pids = tmp.file("pids");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
    // A reader that never reads: the FIFO takes what its buffer holds, then nothing.
    const int reader = open(unread.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A terminal whose far end never reads, as a serial printer that is off line.
    const int far_end = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far_end, 0);
    ASSERT_EQ(grantpt(far_end), 0);
    ASSERT_EQ(unlockpt(far_end), 0);
    const std::string terminal = ptsname(far_end);
    const std::string big(1 << 20, 'x');  // more than a pipe holds
    // Each command leaves a process of its group behind, to be ended with it.
    const std::string never_reads = "sleep 1000 & echo $! >>'" + pids + "'; wait";
    const std::string never_ends = "cat >/dev/null; sleep 1000 & echo $! >>'" + pids + "'; wait";
    struct Case {
        PrinterTarget target;
        const std::string& job;
    };
    const Case cases[] = {
        {{PRN_TARGET_FILE, fifo}, big},  // no one opens it
        {{PRN_TARGET_PDF_FILE, fifo}, one_page},
        {{PRN_TARGET_FILE, unread}, big},
        {{PRN_TARGET_FILE, terminal}, big},
        {{PRN_TARGET_PIPE, never_reads}, big},
        {{PRN_TARGET_PDF_PIPE, never_reads}, one_page},  // fits the pipe; the command never ends
        {{PRN_TARGET_PIPE, never_ends}, big},
        {{PRN_TARGET_PDF_PIPE, never_ends}, one_page},
    };
    for (const Case& c : cases)
        EXPECT_EQ(prn_send(job_bytes(c.job), c.target, {{}, SHORT_STALL_MS}).failure, PRN_FAIL_STALLED)
            << c.target.where;
    close(reader);
    close(far_end);
    std::FILE* f = std::fopen(pids.c_str(), "r");
    ASSERT_NE(f, nullptr);
    int started = 0;
    for (int pid; std::fscanf(f, "%d", &pid) == 1; ++started) EXPECT_TRUE(process_ended(pid)) << pid;
    std::fclose(f);
    EXPECT_EQ(started, 4);
}

TEST(StalledTargets, CancelledWhileWaiting) {
    ScratchDir tmp;
    const std::string fifo = tmp.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    static int asked;
    const PrinterSendOptions escape_on_third{{[](void*) { return ++asked >= 3; }, nullptr}, 60 * 60 * 1000};
    for (const PrinterTarget& target : {PrinterTarget{PRN_TARGET_FILE, fifo},
                                        PrinterTarget{PRN_TARGET_PDF_PIPE, "sleep 1000"},
                                        PrinterTarget{PRN_TARGET_PIPE, "sleep 1000"}}) {
        asked = 0;
        EXPECT_EQ(prn_send(job_bytes(target.kind == PRN_TARGET_PIPE ? std::string(1 << 20, 'x') : one_page),
                           target, escape_on_third)
                      .failure,
                  PRN_FAIL_STOPPED)
            << target.where;
        EXPECT_EQ(asked, 3);
    }
}
