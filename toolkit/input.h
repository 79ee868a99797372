// Keyboard and mouse input: the event codes, the console byte queue with its
// key definitions, the mouse calls over the host, the event poll and the event
// wait with hot-area tracking and highlight, and the blinking text cursor
// driven by a monotonic blink tick.
//
// The portable input logic lives in input.cpp (events, hot areas, cursor) and
// console.cpp (key definitions, byte queue, mouse, tick, the backend-facing
// calls of host.h). It reaches the host only through `host` (toolkit/host.h).
#pragma once

#include <string>

#include <array>
#include <cstddef>
#include <cstdint>

struct Window;

// ---------------------------------------------------------------------------
// Event codes

using EventCode = uint16_t;

constexpr EventCode EV_NONE = 0;
constexpr EventCode EV_FKEY = 0x630;  // f-n arrives as EV_FKEY + n - 1
constexpr EventCode EV_F1 = EV_FKEY + 0;
constexpr EventCode EV_F2 = EV_FKEY + 1;
constexpr EventCode EV_F3 = EV_FKEY + 2;
constexpr EventCode EV_F4 = EV_FKEY + 3;
constexpr EventCode EV_F5 = EV_FKEY + 4;
constexpr EventCode EV_F6 = EV_FKEY + 5;
constexpr EventCode EV_F7 = EV_FKEY + 6;
constexpr EventCode EV_F8 = EV_FKEY + 7;
constexpr EventCode EV_F9 = EV_FKEY + 8;
constexpr EventCode EV_F10 = EV_FKEY + 9;
constexpr EventCode EV_RIGHT_PRESS = 0x700;
constexpr EventCode EV_LEFT_PRESS = 0x701;
// A file dropped on the window, while a screen waits with drops wanted
// (input_want_drops); input_take_drop gives its path.
constexpr EventCode EV_DROP = 0x720;

// Console bytes with a fixed meaning throughout the system.
enum : uint8_t {
    KEY_HELP = 0x01,
    KEY_COPY = 0x03,  // Ctrl+C: the detail view copies the card out
    KEY_BS = 0x08,
    KEY_TAB = 0x09,
    KEY_FIELD_START = 0x0B,  // SHIFT+HOME/CLR
    KEY_CLEAR = 0x0C,        // HOME/CLR
    KEY_RETURN = 0x0D,
    KEY_INS = 0x11,
    KEY_CTRL_Y = 0x19,  // previous page
    KEY_CTRL_Z = 0x1A,  // next page
    KEY_ESC = 0x1B,
    KEY_RIGHT = 0x1C,
    KEY_LEFT = 0x1D,
    KEY_UP = 0x1E,
    KEY_DOWN = 0x1F,
    KEY_DEL = 0x7F,
    KEY_FKEY_PREFIX = 0x06,  // the console sends 06h, then the key's byte
};

// ---------------------------------------------------------------------------
// Key definitions: the console's 386-byte definition block.

constexpr int KEY_TABLE_SIZE = 386;
constexpr int KEY_FKEY_SLOT_SIZE = 16;
constexpr int KEY_SHIFT_FKEY_BASE = 160;
constexpr int KEY_EDIT_BASE = 320;
constexpr int KEY_EDIT_SLOT_SIZE = 6;

// The eleven editing-key slots, in table order.
enum EditKeySlot : int {
    KS_ROLLUP,
    KS_ROLLDOWN,
    KS_INS,
    KS_DEL,
    KS_UP,
    KS_LEFT,
    KS_RIGHT,
    KS_DOWN,
    KS_HOME,
    KS_HELP,
    KS_SHIFT_HOME,
    KS_COUNT
};

// Each slot is a NUL-terminated byte string delivered when the key is
// pressed; an empty slot (first byte 0) delivers nothing.
struct KeyTable {
    std::array<uint8_t, KEY_TABLE_SIZE> bytes;
};
static_assert(sizeof(KeyTable) == KEY_TABLE_SIZE);

// Slot of f-n (n = 1 ... 10), of SHIFT+f-n, of an editing key.
uint8_t* key_fkey_slot(KeyTable* table, int n);
uint8_t* key_shift_fkey_slot(KeyTable* table, int n);
uint8_t* key_edit_slot(KeyTable* table, EditKeySlot slot);

// The toolkit's own definitions: every f-n and SHIFT+f-n empty; ROLL UP and
// ROLL DOWN empty; INS 11h, DEL 7Fh, up 1Eh, left 1Dh, right 1Ch, down 1Fh,
// HOME/CLR 0Ch, HELP 01h, SHIFT+HOME/CLR 0Bh. Setting the function-key labels
// fills the f-n slots of `toolkit_keys` and loads it with console_set_keys.
KeyTable key_table_default();
extern KeyTable toolkit_keys;

// The definitions active in the console, read and replaced whole.
void console_get_keys(KeyTable* out);
void console_set_keys(const KeyTable* in);

// ---------------------------------------------------------------------------
// Console byte queue (what the keyboard delivered, in order)

constexpr size_t CONSOLE_QUEUE_SIZE = 4096;  // bytes
bool console_ready();
// Next byte of the queue; 0 when it is empty (the host never blocks here).
uint8_t console_read();
// Forgets every byte not yet read.
void console_flush();
// The console bell.
void console_beep();
// Puts UTF-8 text on the desktop's clipboard, where the host has one.
void console_copy_out(const char* utf8);

// ---------------------------------------------------------------------------
// Function-key label state, kept by set_fkey_labels (widgets) and read here.

extern bool fkey_labels_active;  // a label set is active: f-n sequences are events
extern int fkey_areas_active;    // labelled keys of that set; label areas count while > 0

// ---------------------------------------------------------------------------
// Mouse

extern int mouse_x, mouse_y;  // pointer in screen pixels, as of the last read
extern bool mouse_shown;      // the pointer is visible

// Non-zero when a pointer device exists (on the host: once a backend is
// selected). Resets the button states, hides the pointer.
int mouse_reset();
void mouse_show();  // each only when the shown state changes
void mouse_hide();
// Updates mouse_x, mouse_y; stores the button states (non-zero = down).
void mouse_read(int* left, int* right);
void mouse_move(int x, int y);
// The top window under the pointer, null when none.
Window* window_under_mouse();

// ---------------------------------------------------------------------------
// Events and hot areas

// A clickable, highlightable run of cells; arrays end with width 0. col is
// the window_set_cursor column of the first cell for ordinary windows, one
// less for screen_window.
struct HotArea {
    int16_t col;
    int16_t row;
    int16_t width;
    EventCode code;  // reported for a click; 0 keeps the press code
};

struct HotTable {
    Window* window;
    const HotArea* areas;
    uint16_t mask;  // planes XOR-ed for the highlight
    HotTable* next;
};

extern HotTable* hot_tables;  // newest registration first
extern int hot_current;       // highlighted entry, -1 when none
extern HotTable* hot_current_table;

EventCode event_poll();
// Takes every pending event; true when ESC was among them (the rest are
// discarded). How a long job looks for ESC between two of its steps.
bool event_escape_pending();
EventCode event_wait(Window* w, int with_cursor);
EventCode window_wait(Window* w);
void hot_register(Window* w, const HotArea* areas, int colour);
// What a close request from the desktop does (host_close_request): the
// handler runs inside the event wait that finds the request pending, with the
// highlight and text cursor taken away and put back afterwards, and returns
// when the program goes on. A second request while the handler runs, or a
// request with no handler installed, is an orderly end (host_end(0)).
using CloseHandler = void (*)();
void input_set_close_handler(CloseHandler handler);
// Whether the next event waits deliver a dropped file as EV_DROP (a screen
// that takes drops turns it on around its own wait only, so that the
// screens it opens never see one). A drop is kept, the last one only, until
// a wait that wants it.
void input_want_drops(bool wanted);
std::string input_take_drop();
void hot_unregister(const HotArea* areas);
// Start-up state of this module: no registrations, no highlight, buttons up,
// text cursor off and full-cell (toolkit start).
void input_reset();

// ---------------------------------------------------------------------------
// Text cursor and blink tick

struct TextCursor {
    bool enabled;
    bool shown;
    bool redraw_pending;
    bool blink_request;
    int drawn_x, drawn_y;
    int top_line;     // 0, or 8 in insert mode (set by the input field)
    int bottom_line;  // 16
    bool wide;        // 16 pixels: the byte under the cursor is a lead byte
};
extern TextCursor text_cursor;

void cursor_show();
void cursor_hide();
void cursor_service();

// The blink tick: every 50 ticks of 10 ms a blink request is set. The clock
// is monotonic milliseconds; tests put their own in its place.
constexpr int TICK_MS = 10;
constexpr int TICKS_PER_BLINK = 50;
extern uint64_t (*tick_clock)();
extern int tick_counter;
void tick_install();
void tick_remove();
// Counts the ticks that elapsed since the last call (while installed).
void tick_service();
