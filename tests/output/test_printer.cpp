// The printer byte layer (tab stops, field formats, the job sequences) and
// the targets a job is sent to: files appended, commands fed through a
// pipe, and the failures that must be reported (a target that cannot be
// opened, a command exiting non-zero, a full device, a command that stops
// reading).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/printer.h"
#include "tests/output/print_fixture.h"

namespace {

std::string stream_of(void (*emit)()) {
    printer_begin();
    printer_take_stream();
    emit();
    return bytes_of(printer_take_stream());
}

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "orneka-prn-XXXXXX").string();
        if (mkdtemp(templ.data()) != nullptr) path = templ;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const char* name) const { return (path / name).string(); }
};

std::vector<uint8_t> job_bytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(PrinterBytes, JobSequences) {
    printer_begin();
    printer_end();
    EXPECT_EQ(bytes_of(printer_take_stream()), JOB_START + JOB_END);
    EXPECT_EQ(JOB_START, std::string("\x1B\x63\x31\x1B\x3E\x1B\x54\x31\x37\x1B\x4C\x30\x30\x35"));
    // A new job forgets what an earlier one left behind.
    printer_byte('x');
    printer_begin();
    EXPECT_EQ(bytes_of(printer_take_stream()), JOB_START);
}

TEST(PrinterBytes, TabStopsAndFields) {
    struct Case {
        void (*emit)();
        std::string bytes;
    };
    const Case cases[] = {
        {[] { printer_tab(2); }, "\x1B\x28\x30\x30\x32\x2E"},
        {[] { printer_tab(1000); }, "\x1B(1000."},
        {[] { printer_tab(-5); }, "\x1B\x28\x2D\x30\x35\x2E"},
        {[] { printer_field(56, "\t%-.15s\r\n", ""); }, "\x1B\x28\x30\x35\x36\x2E\x09\x20\x0D\x0A"},
        {[] { printer_field(56, "\t[%-15s]\r\n", ""); }, "\x1B(056.\t[               ]\r\n"},
        // "%-15s" pads and never cuts; a precision cuts by bytes, inside a
        // double-byte character too.
        {[] { printer_field(2, "\t[%-15s]", "0123456789abcdefgh"); }, "\x1B(002.\t[0123456789abcdefgh]"},
        {[] { printer_field(2, "\t%-.3s\n", "あい"); }, "\x1B(002.\tあ\x82\n"},
        {[] {
             printer_field(2, "\t〒%-.6s\r\n",
                           std::string_view("12\0"
                                            "34",
                                            5));
         },
         "\x1B(002.\t〒12\r\n"},
        {[] { printer_field(2, "%5s|%%|%d", "ab"); }, "\x1B(002.   ab|%|%d"},
        {[] { printer_text("a\nb"); }, "a\nb"},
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
        const PrinterTarget t = printer_target_parse(c.value);
        EXPECT_EQ(t.kind, c.kind) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(t.where, c.where);
    }
}

TEST(PrinterTargets, FileTargetAppendsEachJob) {
    TempDir tmp;
    const std::string path = tmp.file("printer.prn");
    const std::string job1(
        "\x1B"
        "c1 one\n\0\x86\xA5",
        10),
        job2 = "two\r\n\f";
    EXPECT_EQ(printer_send(job_bytes(job1), {PRN_TARGET_FILE, path}).failure, PRN_SENT);
    EXPECT_EQ(printer_send(job_bytes(job2), {PRN_TARGET_FILE, path}).failure, PRN_SENT);
    EXPECT_EQ(read_file(path), job1 + job2);
}

TEST(PrinterTargets, CommandGetsTheBytesThroughAPipe) {
    TempDir tmp;
    const std::string out = tmp.file("piped");
    std::string big;
    for (int i = 0; i < 200000; ++i) big += char(i * 7);
    EXPECT_EQ(printer_send(job_bytes(big), {PRN_TARGET_PIPE, "cat > '" + out + "'"}).failure, PRN_SENT);
    EXPECT_EQ(read_file(out), big);
}

TEST(PrinterTargets, FailuresAreReported) {
    TempDir tmp;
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
        EXPECT_EQ(printer_send(job_bytes(big), c.target).failure, c.failure) << c.target.where;
}
