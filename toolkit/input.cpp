// Events, hot areas and the blinking text cursor: the event poll over the
// console queue and the mouse, the event wait that tracks the pointer over
// the registered hot areas and highlights the one under it, and the text
// cursor XOR-ed into the planes at the current window's text position.
//
// Uses the planes and windows of the toolkit (display.h, window.h, with its
// cell inversion for highlights) and the host backend only to take host events and
// to sleep while nothing happens. A close request from the desktop is
// answered here, in the wait, where every screen is in a state it can be
// left in and come back to. The host draws its pointer itself, never
// into the planes, so plane writes need not hide it.
#include <new>

#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/input.h"
#include "toolkit/window.h"

HotTable* hot_tables;
int hot_current = -1;
HotTable* hot_current_table;
TextCursor text_cursor = {false, false, false, false, 0, 0, 0, 16, false};

static bool last_left, last_right;

// ---------------------------------------------------------------------------
// Polling

// A key waiting in the console, or 0. A lone 06h (Ctrl+F, with no byte
// after it) is dropped: the host's console does not wait for a second byte,
// and 600h alone would reach an input field as a NUL character.
static EventCode poll_console() {
    uint8_t b = console_read();
    if (b != KEY_FKEY_PREFIX) return b;
    if (!console_ready()) return EV_NONE;
    uint8_t c = console_read();
    return fkey_labels_active ? EventCode(0x600 + c) : EV_NONE;
}

// A button that went down since the last read; a release is remembered only.
// When both changed, the right one is taken at the next poll.
static EventCode poll_mouse() {
    int left = 0, right = 0;
    mouse_read(&left, &right);
    if ((left != 0) != last_left) {
        last_left = left != 0;
        return last_left ? EV_LEFT_PRESS : EV_NONE;
    }
    if ((right != 0) != last_right) {
        last_right = right != 0;
        return last_right ? EV_RIGHT_PRESS : EV_NONE;
    }
    return EV_NONE;
}

Window* window_under_mouse() { return window_at(mouse_x, mouse_y); }

EventCode event_poll() {
    if (host != nullptr) host->pump();
    tick_service();
    EventCode result = console_ready() ? poll_console() : poll_mouse();
    cursor_service();
    if (host != nullptr) host->present();
    return result;
}

bool event_escape_pending() {
    bool escape = false;
    for (EventCode ev = event_poll(); ev != EV_NONE; ev = event_poll()) {
        if (ev == KEY_ESC) escape = true;
    }
    return escape;
}

// ---------------------------------------------------------------------------
// Hot areas

void hot_register(Window* w, const HotArea* areas, int colour) {
    if (w == nullptr || areas == nullptr) return;
    HotTable* node = new (std::nothrow) HotTable;
    if (node == nullptr) return;
    node->window = w;
    node->areas = areas;
    node->mask = colour < 0 ? 0 : uint16_t((w->bg ^ colour) & 0xFFFF);
    node->next = hot_tables;
    hot_tables = node;
}

void hot_unregister(const HotArea* areas) {
    if (areas == nullptr) return;
    for (HotTable** link = &hot_tables; *link != nullptr; link = &(*link)->next) {
        HotTable* node = *link;
        if (node->areas != areas) continue;
        *link = node->next;
        if (hot_current_table == node) hot_current_table = nullptr;
        delete node;
        return;
    }
}

void input_reset() {
    while (hot_tables != nullptr) hot_unregister(hot_tables->areas);
    hot_current = -1;
    hot_current_table = nullptr;
    last_left = last_right = false;
    text_cursor = TextCursor{};
    text_cursor.bottom_line = 16;
}

// Index of the area under the pointer in `found`'s array, -1 when none.
// Areas of w count, and the function-key labels while they are active, but
// only where no other window covers the pointer.
static int hot_find(Window* w, HotTable** found) {
    *found = nullptr;
    for (HotTable* node = hot_tables; node != nullptr; node = node->next) {
        Window* v = node->window;
        if (v != w && !(v == &screen_window && fkey_areas_active > 0)) continue;
        int col = (mouse_x - v->x) / v->cell_w - 1;
        int dy = mouse_y - v->y - v->title_h;
        int row = dy > 0 ? dy / v->cell_h : -1;
        for (int i = 0; node->areas[i].width != 0; ++i) {
            const HotArea& a = node->areas[i];
            if (a.row != row || col < a.col || col >= a.col + a.width) continue;
            Window* under = window_under_mouse();
            if (under == v || under == nullptr) {
                *found = node;
                return i;
            }
            break;
        }
    }
    return -1;
}

static void hot_invert(const HotTable* node, int index) {
    const HotArea& a = node->areas[index];
    invert_cells(node->window, a.col, a.row, a.width, node->mask);
}

// Moves the highlight to the area under the pointer.
static void hot_track(Window* w) {
    HotTable* node = nullptr;
    int index = hot_find(w, &node);
    if (node == hot_current_table && index == hot_current) return;
    if (hot_current != -1 && hot_current_table != nullptr) hot_invert(hot_current_table, hot_current);
    if (index != -1) hot_invert(node, index);
    hot_current_table = node;
    hot_current = index;
}

// ---------------------------------------------------------------------------
// Close requests

static bool close_pending;
static bool close_asking;
static CloseHandler close_handler;

void host_close_request() { close_pending = true; }

// ---------------------------------------------------------------------------
// Dropped files

static std::string drop_pending;
static bool drops_wanted;
// A path longer than any the system opens is no file.
constexpr size_t DROP_PATH_MAX = 4096;

void host_drop_file(const char* path) {
    const std::string_view given = path == nullptr ? "" : path;
    if (!given.empty() && given.size() <= DROP_PATH_MAX) drop_pending.assign(given);
}

void input_want_drops(bool wanted) { drops_wanted = wanted; }

std::string input_take_drop() {
    std::string path;
    path.swap(drop_pending);
    return path;
}

void input_set_close_handler(CloseHandler handler) { close_handler = handler; }

// Runs the application's answer over whatever the wait showed; the screen
// under it comes back as it was, highlight and text cursor included.
static void answer_close_request(int with_cursor) {
    close_pending = false;
    if (close_handler == nullptr || close_asking) host_end(0);
    if (hot_current != -1 && hot_current_table != nullptr) hot_invert(hot_current_table, hot_current);
    hot_current = -1;
    hot_current_table = nullptr;
    if (with_cursor) cursor_hide();
    Window* text_window = current_window;
    close_asking = true;
    close_handler();
    close_asking = false;
    current_window = text_window;
    if (with_cursor) cursor_show();
    mouse_show();
}

EventCode event_wait(Window* w, int with_cursor) {
    if (with_cursor) cursor_show();
    mouse_show();
    hot_current = -1;
    hot_current_table = nullptr;
    EventCode ev = EV_NONE;
    for (;;) {
        hot_track(w);
        ev = event_poll();
        if (ev != EV_NONE) break;
        if (host_end_signalled()) host_end(0);
        if (close_pending) {
            answer_close_request(with_cursor);
            continue;
        }
        if (drops_wanted && !drop_pending.empty()) {
            ev = EV_DROP;
            break;
        }
        // Nothing pending: let the host block instead of spinning.
        if (host != nullptr) host->wait(TICK_MS);
    }
    mouse_hide();
    if (hot_current != -1 && hot_current_table != nullptr) {
        hot_invert(hot_current_table, hot_current);
        EventCode code = hot_current_table->areas[hot_current].code;
        if (code != 0 && (ev == EV_LEFT_PRESS || ev == EV_RIGHT_PRESS)) ev = code;
    }
    if (with_cursor) cursor_hide();
    return ev;
}

EventCode window_wait(Window* w) {
    window_set_cursor(w, 0, 0);
    return event_wait(w, 0);
}

// ---------------------------------------------------------------------------
// Text cursor

void cursor_show() {
    if (text_cursor.enabled) return;
    text_cursor.enabled = true;
    cursor_service();
}

void cursor_hide() {
    if (!text_cursor.enabled) return;
    text_cursor.enabled = false;
    cursor_service();
}

// XORs the cursor block into every plane at its drawn position; rows and
// bytes outside the screen are left alone.
static void cursor_xor() {
    const TextCursor& c = text_cursor;
    int column = c.drawn_x / 8;
    int bytes = c.wide ? 2 : 1;
    for (int y = c.drawn_y + c.top_line; y < c.drawn_y + c.bottom_line; ++y) {
        if (y < 0 || y >= SCREEN_H) continue;
        for (int b = column; b < column + bytes; ++b) {
            if (b < 0 || b >= PLANE_ROW_BYTES) continue;
            for (int p = 0; p < plane_count; ++p) planes[p][y * PLANE_ROW_BYTES + b] ^= 0xFF;
        }
    }
}

void cursor_service() {
    TextCursor& c = text_cursor;
    const Window* cw = current_window != nullptr ? current_window : &screen_window;
    bool toggle = false;
    if (c.redraw_pending) {
        toggle = c.enabled;
        c.redraw_pending = false;
    } else if (c.enabled) {
        toggle = c.blink_request;
        // Erased at the old place now, drawn at the new one next time.
        if (c.shown && (cw->cur_x != c.drawn_x || cw->cur_y != c.drawn_y)) {
            toggle = true;
            c.redraw_pending = true;
        }
    } else {
        toggle = c.shown;
    }
    c.blink_request = false;
    if (!toggle) return;
    if (!c.shown) {
        c.drawn_x = cw->cur_x;
        c.drawn_y = cw->cur_y;
    }
    cursor_xor();
    c.shown = !c.shown;
}
