// The printer output layer: every byte of a printout goes through here.
//
// A job's bytes go to the sink the job was given, in order and unchanged
// (binary: a line feed stays the single byte 0Ah); the list collects them
// in memory and prn_send then delivers them to the target named by
// RUFELI_PRN, as they are or rendered as PDF. The commands are those of the
// PC-PR201 family: ESC "c1" initialise, ESC ">" , ESC "T17" line pitch,
// ESC "L005" left margin, and ESC "(" nnn "." setting the tab stop before
// each positioned text. The operations of the byte layer are printer_*;
// what the printing modules add besides is prn_*.
//
// The byte layer uses the standard library and the card record's
// Shift-JIS cut; the sending (printer_host.cpp) uses files, the
// host-process module and the PDF renderer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// What a job is given

struct Table;

// Where a job's bytes go: `write` is given every run of bytes, in order.
struct PrnSink {
    void (*write)(void* context, std::string_view bytes);
    void* context;
};
// A sink appending to `bytes`.
PrnSink prn_sink_into(std::vector<uint8_t>& bytes);

// Asked by a report between two cards; true stops the report. A null test
// never stops it.
struct PrnCancel {
    bool (*test)(void* context) = nullptr;
    void* context = nullptr;
};
bool prn_cancelled(const PrnCancel& cancel);

// One print job: the visible cards of `table` (through its filter) in the
// order of index number `order`, in layout `type` (a LayoutKind: 0 address
// book by person, 1 by company, 2 address book, 3 tack labels), the bytes
// into `sink`.
struct PrintJob {
    Table* table;
    int order;
    int type;
    PrnSink sink;
    PrnCancel cancel;
};

// ---------------------------------------------------------------------------
// The byte stream of one job

// Starts a job: ESC "c1", ESC ">", ESC "T17", ESC "L005".
void printer_begin(const PrnSink& out);
// Ends a job: ESC "c1".
void printer_end(const PrnSink& out);
// ESC "(", col as "%03d" (a sign and all digits kept), ".".
void printer_tab(const PrnSink& out, int col);
// printer_tab(col), then `format` applied to text, or to " " when text is
// empty. The format is literal bytes with %s conversions taking text:
// "%-.20s" at most 20 bytes of it, "%-15s" padded with spaces to 15 bytes.
// A cut that would split a double-byte character leaves it out and puts a
// space in its first byte's place. A NUL inside text ends it.
void printer_field(const PrnSink& out, int col, const char* format, std::string_view text);
void printer_byte(const PrnSink& out, uint8_t b);
// The bytes of s up to its NUL, no terminator.
void printer_text(const PrnSink& out, const char* s);
void prn_bytes(const PrnSink& out, std::string_view bytes);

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

PrinterTarget prn_target_parse(const char* value);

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
// with its whole process group ended). `cancel` is asked between the
// slices (ESC pressed): true gives the job up the same way.
constexpr int PRN_STALL_MS = 10000;
struct PrinterSendOptions {
    PrnCancel cancel;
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
PrinterDelivery prn_send(std::span<const uint8_t> stream, const PrinterTarget& target,
                         const PrinterSendOptions& options = {});
// The same to the target of RUFELI_PRN, `cancel` asked while the target
// keeps the job waiting.
PrinterDelivery prn_send_job(std::span<const uint8_t> stream, const PrnCancel& cancel);
