// Widgets and text output (see widgets.h).
//
// Uses the window manager (cursor, colours, window_put_char, window_line, windows
// for the bottom strip, cell inversion), the display layer, the input layer (event_wait, the console queue, the key table, the label
// state it reads, the text cursor shape, hot areas, the bell).
#include "toolkit/widgets.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/display.h"
#include "toolkit/sjis.h"
#include "toolkit/window.h"

const LabelSet* active_labels = nullptr;
int strip_colour = 1;

namespace {

// The label hot areas: up to ten labels and the terminator.
std::array<HotArea, FKEY_COUNT + 1> label_areas{};

enum class ByteKind { single, lead, trail };

// Kind of buffer[i] in context, scanning from the first byte: a lead byte
// always takes the next byte as its trail.
ByteKind byte_kind(const uint8_t* buffer, int i) {
    for (int k = 0; k < i; ++k)
        if (sjis_is_lead(buffer[k])) {
            if (k + 1 == i) return ByteKind::trail;
            ++k;
        }
    return sjis_is_lead(buffer[i]) ? ByteKind::lead : ByteKind::single;
}

// Writes buffer[from .. n - 1] at w's cursor, dropping a last lone lead byte
// so that no half character is left pending for the next output.
void put_bytes(Window* w, const uint8_t* buffer, int from, int n) {
    if (n > from && byte_kind(buffer, n - 1) == ByteKind::lead) --n;
    for (int i = from; i < n; ++i) window_put_char(w, buffer[i]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text output

void print_at(Window* w, int col, int row, const char* text) {
    window_set_cursor(w, col, row);
    window_put_string(w, text);
}

void print_bytes_at(Window* w, int col, int row, const char* bytes, int n) {
    window_set_cursor(w, col, row);
    put_bytes(w, reinterpret_cast<const uint8_t*>(bytes), 0, n);
}

void print_spaces_at(Window* w, int col, int row, int n) {
    window_set_cursor(w, col, row);
    for (int i = 0; i < n; ++i) window_put_char(w, ' ');
}

void print_format_at(Window* w, int col, int row, const char* format, ...) {
    char text[PRINT_FORMAT_MAX + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A cut may end in the first byte of a character: it is not shown, and
    // not left waiting to pair with whatever is written next.
    print_bytes_at(w, col, row, text, static_cast<int>(std::strlen(text)));
}

void print_table(Window* w, const TextItem* items) {
    for (; items->text != nullptr; ++items) print_at(w, items->col, items->row, items->text);
}

void draw_boxes(Window* w, const BoxItem* items, int colour) {
    for (; items->kind != BOX_END; ++items) {
        lio_line(w->x + (items->col1 + 1) * w->cell_w, w->y + w->title_h + items->row1 * w->cell_h,
                 w->x + (items->col2 + 1) * w->cell_w, w->y + w->title_h + items->row2 * w->cell_h, colour,
                 items->kind, 0, 0, 0, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Function-key labels

void set_fkey_labels(const LabelSet* labels) {
    active_labels = labels;
    fkey_labels_active = labels != nullptr;
    if (labels == nullptr) {
        label_areas[0] = HotArea{};
        return;
    }
    hot_unregister(label_areas.data());
    window_set_colors(&screen_window, 0, 7);
    size_t n = 0;
    for (int i = 0; i < FKEY_COUNT; ++i) {
        const char* label = (*labels)[static_cast<size_t>(i)];
        int col = LABEL_COLUMNS[static_cast<size_t>(i)];
        uint8_t* slot = key_fkey_slot(&toolkit_keys, i + 1);
        if (label != nullptr) {
            print_bytes_at(&screen_window, col, LABEL_ROW, label,
                           static_cast<int>(strnlen(label, LABEL_WIDTH)));
            slot[0] = KEY_FKEY_PREFIX;
            slot[1] = static_cast<uint8_t>('0' + i);
            slot[2] = 0;
            label_areas[n++] = HotArea{static_cast<int16_t>(col - 1), LABEL_ROW, LABEL_WIDTH,
                                       static_cast<EventCode>(EV_FKEY + i)};
        } else {
            print_spaces_at(&screen_window, col, LABEL_ROW, LABEL_WIDTH);
            slot[0] = 0;
        }
    }
    label_areas[n] = HotArea{};
    hot_register(&screen_window, label_areas.data(), 6);
    console_set_keys(&toolkit_keys);
    fkey_areas_active = static_cast<int>(n);
}

// ---------------------------------------------------------------------------
// The input field

namespace {

struct Field {
    Window* w;
    uint8_t* buf;
    int col, row, len, flags;
    int pos = 0;
    bool insert = false;
};

void shift_left_at(Field& f) {
    std::memmove(f.buf + f.pos, f.buf + f.pos + 1, static_cast<size_t>(f.len - 1 - f.pos));
    f.buf[f.len - 1] = ' ';
}

void field_delete(Field& f) {
    if (f.pos >= f.len) return;
    if (sjis_is_lead(f.buf[f.pos])) shift_left_at(f);
    shift_left_at(f);
    put_bytes(f.w, f.buf, f.pos, f.len);
}

void field_backspace(Field& f) {
    if (f.pos == 0) return;
    --f.pos;
    window_put_char(f.w, KEY_BS);
    if (byte_kind(f.buf, f.pos) == ByteKind::trail) {
        --f.pos;
        window_put_char(f.w, KEY_BS);
    }
    field_delete(f);
}

void field_clear(Field& f) {
    std::memset(f.buf, ' ', static_cast<size_t>(f.len));
    print_spaces_at(f.w, f.col, f.row, f.len);
    f.pos = 0;
}

// One step right or left; false at the edge.
bool field_right(Field& f) {
    if (f.pos + 1 >= f.len) return false;
    ++f.pos;
    if (byte_kind(f.buf, f.pos) == ByteKind::trail) ++f.pos;
    return true;
}

bool field_left(Field& f) {
    if (f.pos == 0) return false;
    --f.pos;
    if (byte_kind(f.buf, f.pos) == ByteKind::trail) --f.pos;
    return true;
}

bool is_control(uint8_t b) {
    uint8_t low = b & 0x7F;
    return low < 0x20 || low == 0x7F;
}

// Enters one character (trail = 0 for a single byte); false when refused.
bool field_enter(Field& f, uint8_t b, uint8_t trail) {
    bool wide = trail != 0;
    bool kanji = (f.flags & FIELD_KANJI) != 0;
    if (wide ? f.pos >= f.len - 1 : f.pos >= f.len) return false;
    if (!kanji && is_control(b)) return false;
    if ((f.flags & FIELD_DIGITS) && !(b >= '0' && b <= '9' && !wide)) return false;
    bool pad = false;
    if (f.insert) {
        if (f.buf[f.len - 1] != ' ' || (wide && f.buf[f.len - 2] != ' ')) return false;
        for (int k = 0; k < (wide ? 2 : 1); ++k)
            std::memmove(f.buf + f.pos + 1, f.buf + f.pos, static_cast<size_t>(f.len - 1 - f.pos));
    } else {
        ByteKind here = byte_kind(f.buf, f.pos);
        pad = wide ? (here == ByteKind::single && byte_kind(f.buf, f.pos + 1) == ByteKind::lead)
                   : here == ByteKind::lead;
    }
    window_put_char(f.w, b);
    f.buf[f.pos++] = b;
    if (wide) {
        window_put_char(f.w, trail);
        f.buf[f.pos++] = trail;
    }
    if (pad) {
        window_put_char(f.w, ' ');
        f.buf[f.pos] = ' ';
    }
    if (f.insert) put_bytes(f.w, f.buf, f.pos, f.len);
    return true;
}

bool ends_edit(EventCode ev) {
    return ev == KEY_RETURN || ev == KEY_ESC || ev == KEY_UP || ev == KEY_DOWN ||
        (ev >= EV_F1 && ev <= EV_F10) || ev == EV_RIGHT_PRESS || ev == EV_LEFT_PRESS;
}

Window* open_strip() {
    int h = screen_window.cell_h;
    Window* strip = window_open(0, SCREEN_H - h, 80, 0, 8, h, h - 8, 0);
    if (strip != nullptr)
        window_line(strip, 0, 0, SCREEN_W - 1, h - 1, strip_colour, LIO_KIND_FILL, 0, 0, 0, nullptr);
    return strip;
}

// Handles one event; true when it ends the edit.
bool field_event(Field& f, EventCode ev) {
    if (ends_edit(ev)) return true;
    uint8_t b = static_cast<uint8_t>(ev & 0xFF);
    uint8_t trail = 0;
    if (sjis_is_lead(b)) {
        trail = console_ready() ? console_read() : 0;
        if (trail == 0) {  // a lead byte without its trail is no character
            console_beep();
            return false;
        }
    }
    bool stay = (f.flags & FIELD_STAY) != 0;
    switch (ev) {
    case KEY_BS: field_backspace(f); return false;
    case KEY_DEL: field_delete(f); return false;
    case KEY_FIELD_START: f.pos = 0; return false;
    case KEY_CLEAR: field_clear(f); return false;
    case KEY_INS:
        f.insert = !f.insert;
        text_cursor.top_line = f.insert ? 8 : 0;
        return false;
    case KEY_RIGHT: return !field_right(f) && !stay;
    case KEY_LEFT: return !field_left(f) && !stay;
    default: break;
    }
    if (trail != 0 && (f.flags & FIELD_KANJI) == 0) {
        console_beep();
        return false;
    }
    if (!field_enter(f, b, trail)) console_beep();
    return false;
}

}  // namespace

EventCode edit_field(Window* w, char* buffer, int col, int row, int len, int flags) {
    Field f{w, reinterpret_cast<uint8_t*>(buffer), col, row, len, flags};
    if (flags & FIELD_CLEAR) {
        std::memset(buffer, ' ', static_cast<size_t>(len));
        print_bytes_at(w, col, row, buffer, len);
    }
    Window* strip = (flags & FIELD_KANJI) && strip_colour != -1 ? open_strip() : nullptr;
    EventCode ev;
    for (;;) {
        window_set_cursor(w, col + f.pos, row);
        text_cursor.wide = f.pos < len && sjis_is_lead(f.buf[f.pos]);
        ev = event_wait(w, 1);
        if (field_event(f, ev)) break;
    }
    text_cursor.top_line = 0;
    text_cursor.wide = false;
    if (strip != nullptr) window_close(strip);
    if (flags & FIELD_TERMINATE) buffer[len] = '\0';
    return ev;
}
