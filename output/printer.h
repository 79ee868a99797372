// The printer output layer: every byte of a printout goes through here.
//
// A job's bytes are collected in memory, in order and unchanged (binary: a
// line feed stays the single byte 0Ah), between printer_begin and
// printer_end; printer_send then delivers them to the target named by
// RUFELI_PRN, as they are or rendered as PDF. The commands are those of the PC-PR201 family: ESC "c1"
// initialise, ESC ">" , ESC "T17" line pitch, ESC "L005" left margin, and
// ESC "(" nnn "." setting the tab stop before each positioned text.
//
// The byte layer uses nothing but the standard library; the sending
// (printer_host.cpp) uses files, pipes and child processes of the host and
// the PDF renderer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// The byte stream of one job

// Starts a job: forgets any earlier bytes, then ESC "c1", ESC ">", ESC "T17",
// ESC "L005".
void printer_begin();
// Ends a job: ESC "c1".
void printer_end();
// ESC "(", col as "%03d" (a sign and all digits kept), ".".
void printer_tab(int col);
// printer_tab(col), then `format` applied to text, or to " " when text is
// empty. The format is literal bytes with %s conversions taking text:
// "%-.20s" at most 20 bytes of it, "%-15s" padded with spaces to 15 bytes.
// A cut that would split a double-byte character leaves it out and puts a
// space in its first byte's place. A NUL inside text ends it.
void printer_field(int col, const char* format, std::string_view text);
void printer_byte(uint8_t b);
// The bytes of s up to its NUL, no terminator.
void printer_text(const char* s);
void printer_bytes(std::string_view bytes);

// The job's bytes so far, and taking them out (the layer is then empty).
std::span<const uint8_t> printer_stream();
std::vector<uint8_t> printer_take_stream();

// ---------------------------------------------------------------------------
// Where the bytes go

// RUFELI_PRN: a file path (each job appended), "|COMMAND" (each job piped
// into /bin/sh -c COMMAND), "pdf:FILE" (rendered to PDF, the file replaced),
// "pdf:|COMMAND" (rendered, piped into the command); unset or empty: the
// default (rendered, handed to lp when CUPS has a default destination, else
// a new PDF file in the current directory).
enum PrinterTargetKind : int {
    PRN_TARGET_DEFAULT = 0,
    PRN_TARGET_FILE,
    PRN_TARGET_PIPE,
    PRN_TARGET_PDF_FILE,
    PRN_TARGET_PDF_PIPE,
};

struct PrinterTarget {
    PrinterTargetKind kind = PRN_TARGET_DEFAULT;
    std::string where;  // the path or the command
};

PrinterTarget printer_target_parse(const char* value);

enum PrinterFailure : int {
    PRN_SENT = 0,
    PRN_FAIL_OPEN,     // the file could not be opened or the command not started
    PRN_FAIL_WRITE,    // a write failed (full disk, the command stopped reading)
    PRN_FAIL_COMMAND,  // the command ended with a non-zero status or a signal
    PRN_FAIL_RENDER,   // no PDF could be made (no font, no memory)
    PRN_FAIL_EMPTY,    // the job prints no page, so there is no PDF to send
    PRN_FAIL_STALLED,  // the target took nothing (or the command did not end) for the wait's length
    PRN_FAIL_STOPPED,  // the user gave the job up while the target kept it waiting
};

// No wait for a target is without end: files and devices are opened and
// written without blocking, a FIFO that no one has open is tried again, a
// command's input is written and its end awaited, all in slices, and a
// target that takes nothing for `stall_ms` on end is given up (a command
// with its whole process group ended). `cancelled`, when given, is asked
// between the slices (ESC pressed): true gives the job up the same way.
constexpr int PRN_STALL_MS = 10000;
struct PrinterSendOptions {
    bool (*cancelled)() = nullptr;
    int stall_ms = PRN_STALL_MS;
};

struct PrinterDelivery {
    PrinterFailure failure = PRN_SENT;
    // For the default target: where the job went ("PDF file" path or the CUPS
    // queue), so that the user can be told; empty for the named targets.
    std::string pdf_file;
    std::string queue;
};

// Sends one job's stream to the target (printer_host.cpp). SIGPIPE is
// ignored while sending, so a command that stops reading is a failed write.
PrinterDelivery printer_send(std::span<const uint8_t> stream, const PrinterTarget& target,
                             const PrinterSendOptions& options = {});
// The same to the target of RUFELI_PRN, cancelled (may be null) asked
// while the target keeps the job waiting.
PrinterDelivery printer_send_job(std::span<const uint8_t> stream, bool (*cancelled)());
