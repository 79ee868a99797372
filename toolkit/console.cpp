// The console side of input on the host: the key-definition blocks, the byte
// queue the keyboard fills, host keys translated through the active
// definitions, the bell, the mouse calls over the backend's pointer, the
// blink tick on a monotonic clock and the backend selection.
//
// Uses the standard library, POSIX clock_gettime, toolkit/sjis.h for text
// typed as UTF-8, and the host backend record of toolkit/host.h.
#include "toolkit/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/settings.h"
#include "toolkit/sjis.h"

// ---------------------------------------------------------------------------
// Key definitions

uint8_t* key_fkey_slot(KeyTable* table, int n) { return &table->bytes[(n - 1) * KEY_FKEY_SLOT_SIZE]; }

uint8_t* key_shift_fkey_slot(KeyTable* table, int n) {
    return &table->bytes[KEY_SHIFT_FKEY_BASE + (n - 1) * KEY_FKEY_SLOT_SIZE];
}

uint8_t* key_edit_slot(KeyTable* table, EditKeySlot slot) {
    return &table->bytes[KEY_EDIT_BASE + slot * KEY_EDIT_SLOT_SIZE];
}

KeyTable key_table_default() {
    static constexpr uint8_t EDIT_BYTES[KS_COUNT] = {
        0, 0, KEY_INS, KEY_DEL, KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_DOWN, KEY_CLEAR, KEY_HELP, KEY_FIELD_START,
    };
    KeyTable table{};
    for (int k = 0; k < KS_COUNT; ++k) key_edit_slot(&table, EditKeySlot(k))[0] = EDIT_BYTES[k];
    return table;
}

KeyTable toolkit_keys = key_table_default();

// What the console delivers now; before the toolkit starts it has no
// definitions of its own.
static KeyTable console_keys{};

void console_get_keys(KeyTable* out) { *out = console_keys; }
void console_set_keys(const KeyTable* in) { console_keys = *in; }

// ---------------------------------------------------------------------------
// Byte queue

static constexpr size_t QUEUE_SIZE = CONSOLE_QUEUE_SIZE;
static std::array<uint8_t, QUEUE_SIZE> queue;
static size_t queue_head, queue_count;

bool console_ready() { return queue_count != 0; }

uint8_t console_read() {
    if (queue_count == 0) return 0;
    uint8_t b = queue[queue_head];
    queue_head = (queue_head + 1) % QUEUE_SIZE;
    --queue_count;
    return b;
}

void console_flush() { queue_head = queue_count = 0; }

// A full queue drops what does not fit, as a full keyboard buffer does; a
// key sequence or a double-byte character goes in whole or not at all, so
// no reader ever sees half of one.
static size_t queue_push(const uint8_t* bytes, size_t n) {
    if (QUEUE_SIZE - queue_count < n) return 0;
    for (size_t i = 0; i < n; ++i) queue[(queue_head + queue_count + i) % QUEUE_SIZE] = bytes[i];
    queue_count += n;
    return n;
}

void console_push_bytes(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) queue_push(&bytes[i], 1);
}

size_t console_push_utf8(const char* text) {
    std::string bytes = utf8_to_cp932(text, std::strlen(text));
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t queued = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = sjis_is_lead(b[i]) && i + 1 < bytes.size() ? 2 : 1;
        queued += queue_push(&b[i], n);
        i += n;
    }
    return queued;
}

// One table for every host key: either a slot of the active definitions or a
// byte of its own.
struct HostKeySource {
    int slot_offset;  // -1: the fixed byte
    int slot_size;
    uint8_t fixed;
};

static constexpr HostKeySource fkey_source(int n) {
    return {(n - 1) * KEY_FKEY_SLOT_SIZE, KEY_FKEY_SLOT_SIZE, 0};
}
static constexpr HostKeySource shift_fkey_source(int n) {
    return {KEY_SHIFT_FKEY_BASE + (n - 1) * KEY_FKEY_SLOT_SIZE, KEY_FKEY_SLOT_SIZE, 0};
}
static constexpr HostKeySource edit_source(EditKeySlot s) {
    return {KEY_EDIT_BASE + s * KEY_EDIT_SLOT_SIZE, KEY_EDIT_SLOT_SIZE, 0};
}
static constexpr HostKeySource fixed_source(uint8_t b) { return {-1, 0, b}; }

static constexpr HostKeySource HOST_KEY_SOURCES[] = {
    fkey_source(1),           fkey_source(2),
    fkey_source(3),           fkey_source(4),
    fkey_source(5),           fkey_source(6),
    fkey_source(7),           fkey_source(8),
    fkey_source(9),           fkey_source(10),
    fixed_source(KEY_ESC),    fixed_source(KEY_RETURN),
    fixed_source(KEY_BS),     fixed_source(KEY_TAB),
    edit_source(KS_INS),      edit_source(KS_DEL),
    edit_source(KS_UP),       edit_source(KS_DOWN),
    edit_source(KS_LEFT),     edit_source(KS_RIGHT),
    edit_source(KS_HOME),     edit_source(KS_SHIFT_HOME),
    edit_source(KS_HELP),     edit_source(KS_ROLLUP),
    edit_source(KS_ROLLDOWN), shift_fkey_source(1),
    shift_fkey_source(2),     shift_fkey_source(3),
    shift_fkey_source(4),     shift_fkey_source(5),
    shift_fkey_source(6),     shift_fkey_source(7),
    shift_fkey_source(8),     shift_fkey_source(9),
    shift_fkey_source(10),
};
static_assert(std::size(HOST_KEY_SOURCES) == HK_COUNT);

void console_push_key(HostKey key) {
    if (key < 0 || key >= HK_COUNT) return;
    const HostKeySource& source = HOST_KEY_SOURCES[key];
    if (source.slot_offset < 0) {
        queue_push(&source.fixed, 1);
        return;
    }
    const uint8_t* slot = &console_keys.bytes[static_cast<size_t>(source.slot_offset)];
    size_t n = 0;
    while (n < static_cast<size_t>(source.slot_size) && slot[n] != 0) ++n;
    queue_push(slot, n);
}

void console_beep() {
    if (host != nullptr) host->beep();
}

void console_copy_out(const char* utf8) {
    if (host != nullptr && host->clipboard_set != nullptr) host->clipboard_set(utf8);
}

// ---------------------------------------------------------------------------
// Function-key label state (kept by the widgets)

bool fkey_labels_active;
int fkey_areas_active;

// ---------------------------------------------------------------------------
// Mouse

int mouse_x = 640, mouse_y = 400;
bool mouse_shown;

// The pointer as the backend last reported it.
static int host_x = 640, host_y = 400, host_left, host_right;

void mouse_report(int x, int y, int left, int right) {
    host_x = x;
    host_y = y;
    host_left = left;
    host_right = right;
}

int mouse_reset() {
    if (host == nullptr) return 0;
    host_left = host_right = 0;
    mouse_hide();
    return 0xFFFF;
}

void mouse_show() {
    if (mouse_shown) return;
    mouse_shown = true;
    if (host != nullptr) host->mouse_show(1);
}

void mouse_hide() {
    if (!mouse_shown) return;
    mouse_shown = false;
    if (host != nullptr) host->mouse_show(0);
}

void mouse_read(int* left, int* right) {
    mouse_x = host_x;
    mouse_y = host_y;
    *left = host_left;
    *right = host_right;
}

void mouse_move(int x, int y) {
    host_x = mouse_x = x;
    host_y = mouse_y = y;
    if (host != nullptr) host->mouse_move(x, y);
}

// ---------------------------------------------------------------------------
// Blink tick

static uint64_t monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

uint64_t (*tick_clock)() = monotonic_ms;
int tick_counter;
static bool tick_installed;
static uint64_t tick_last_ms;

void tick_install() {
    tick_installed = true;
    tick_counter = 0;
    tick_last_ms = tick_clock();
}

void tick_remove() { tick_installed = false; }

void tick_service() {
    if (!tick_installed) return;
    uint64_t now = tick_clock();
    if (now < tick_last_ms) return;
    uint64_t ticks = (now - tick_last_ms) / TICK_MS;
    tick_last_ms += ticks * TICK_MS;
    // However many periods went by, one request stands for them.
    if (tick_counter + ticks >= uint64_t(TICKS_PER_BLINK)) text_cursor.blink_request = true;
    tick_counter = int((tick_counter + ticks) % TICKS_PER_BLINK);
}

// ---------------------------------------------------------------------------
// Backend selection and the host end

HostBackend* host;

int host_select(char* why, size_t why_size) {
    const char* name = settings_get(SETTING_VIDEO);
    if (name == nullptr || *name == '\0') name = "sdl";
    for (HostBackend* backend : {&host_sdl, &host_headless}) {
        if (std::strcmp(backend->name, name) == 0) {
            host = backend;
            return 1;
        }
    }
    std::snprintf(why, why_size, "RUFELI_VIDEO=%s: unknown display (use sdl or headless)", name);
    return 0;
}
