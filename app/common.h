// Fatal ends and the floppy-disk guard.
//
// The program gives up in two ways: system_error() with a line number of its
// own choosing and fatal_code() with a text and an engine code. Both hand the
// screen back to the console, write one line on standard output and end with
// status 1. The floppy guard watches the drive the program was started from
// and lets the user put the right disk back five times before giving up.
//
// Drive access is host-facing: on Linux there is no drive list, so
// get_drive_address() reports 0 and the guard is off. The drive test goes
// through `drive_sense_source` so that tests can put a stand-in drive there.
#pragma once

#include <cstdint>

[[noreturn]] void system_error(int line);
[[noreturn]] void fatal_code(const char* text, int code);

// Device/unit address of the drive current at start-up, and whether
// check_floppy() watches it. Both are set by app_set_defaults() at every start-up.
extern uint16_t drive_address;
extern uint16_t floppy_check;

// States reported by drive_sense().
enum : int {
    DRIVE_READY = 1,
    DRIVE_NO_DISK = 2,
    DRIVE_UNREADABLE = 3,
    DRIVE_UNREADABLE_ID = 4,
    DRIVE_WRITE_PROTECTED = 5,
};

constexpr int FLOPPY_RETRIES = 5;  // "フロッピーエラー" boxes before giving up

// Device/unit address of drive d (1 = A:, 2 = B: ...; 0 = the current drive);
// 0 for d < 0 and for every drive on this host.
int get_drive_address(int d);
// Class 0 ... 5 of a device/unit address.
int drive_class(int address);
// 1 when the guard has to watch a drive of that address (class 1, 2 or 3).
int floppy_check_for(int address);

// State 1 ... 5 of the drive at `drive_address`.
using DriveSenseFn = int (*)();
extern DriveSenseFn drive_sense_source;
int drive_sense();

// The user's message for a failed drive state (2 ... 5).
const char* floppy_message(int state);

// Returns once the drive is ready (at once when floppy_check is 0); after
// the sixth failed test closes every table and ends the program.
void check_floppy();
