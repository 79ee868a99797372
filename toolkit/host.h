// What every host backend supplies to the toolkit, and what a backend may call
// back into. Two backends exist: `sdl` (a real window, the default) and
// `headless` (input from a script, screen saved as PNG or text), chosen with
// RUFELI_VIDEO. The portable toolkit never includes SDL; it sees the host only
// through the HostBackend record installed by host_select().
#pragma once

#include <cstddef>
#include <cstdint>

struct HostBackend {
    const char* name;
    // Brings the host display up. 1 on success; 0 with a one-line reason in
    // `why` (the toolkit prints it and ends with status 0).
    int (*open)(char* why, size_t why_size);
    void (*close)();
    // Takes pending host events without waiting: keys go to console_push_*,
    // the pointer to mouse_report. Called once at the start of every poll.
    void (*pump)();
    // Blocks for host events for at most `ms` milliseconds (nothing pending).
    void (*wait)(int ms);
    // The planes or the palette changed; shows them when the host displays.
    void (*present)();
    void (*mouse_move)(int x, int y);
    void (*mouse_show)(int shown);
    void (*beep)();
    // Puts UTF-8 text on the desktop's clipboard (a copy out of a screen).
    void (*clipboard_set)(const char* utf8);
    // Shows a start-up refusal (UTF-8) where a desktop user sees it; called
    // only when standard output is no terminal, before `open` or after it failed.
    void (*notify_refusal)(const char* utf8);
};

// Installs the backend named by RUFELI_VIDEO ("sdl" when unset). 0 for an
// unknown name, with the reason in `why`.
int host_select(char* why, size_t why_size);
extern HostBackend* host;

extern HostBackend host_sdl;
extern HostBackend host_headless;

// ---------------------------------------------------------------------------
// Calls from a backend into the portable toolkit.

// Host keys as the toolkit knows them; each becomes the console bytes of its
// definition in the active key table (function keys only while defined).
enum HostKey {
    HK_F1,
    HK_F2,
    HK_F3,
    HK_F4,
    HK_F5,
    HK_F6,
    HK_F7,
    HK_F8,
    HK_F9,
    HK_F10,
    HK_ESC,
    HK_RETURN,
    HK_BS,
    HK_TAB,
    HK_INS,
    HK_DEL,
    HK_UP,
    HK_DOWN,
    HK_LEFT,
    HK_RIGHT,
    HK_HOME,
    HK_SHIFT_HOME,
    HK_HELP,
    HK_ROLLUP,
    HK_ROLLDOWN,
    HK_SHIFT_F1,
    HK_SHIFT_F2,
    HK_SHIFT_F3,
    HK_SHIFT_F4,
    HK_SHIFT_F5,
    HK_SHIFT_F6,
    HK_SHIFT_F7,
    HK_SHIFT_F8,
    HK_SHIFT_F9,
    HK_SHIFT_F10,
    HK_COUNT
};

// A key's bytes are queued whole or, when the queue is full, not at all.
void console_push_key(HostKey key);
void console_push_bytes(const uint8_t* bytes, size_t n);
// Text from an input method or a script, UTF-8; delivered as CP932 bytes.
// Characters without a CP932 form are dropped, and so is a character that no
// longer fits whole into the queue. Returns the bytes queued.
size_t console_push_utf8(const char* text);
// Pointer position in screen pixels and button states (non-zero = down).
void mouse_report(int x, int y, int left, int right);

// Orderly end asked for by the host (window closed: status 0; end of a
// headless script: status 3). The application installs what it does then
// (close tables, stop the toolkit, banner); the default stops the toolkit and
// exits with the status.
using HostEndHandler = void (*)(int status);
// The desktop asks the program to end (the window's close button): the next
// event wait hands the request to the application (input_set_close_handler
// in input.h). A log-out or a terminal's end (SIGTERM, SIGHUP, SIGINT) is
// taken by the event wait as an orderly end with status 0, without asking.
void host_close_request();
// A file dropped on the window (its path, UTF-8 as the desktop gives it).
void host_drop_file(const char* path);
// Notes those signals from now on (host_signals.cpp); whether one came.
void host_signals_install();
bool host_end_signalled();
void host_set_end_handler(HostEndHandler handler);
[[noreturn]] void host_end(int status);
