// The headless backend: no window; input comes from the script named by
// RUFELI_SCRIPT, one command a line, taken one at a time when the program
// polls and nothing is pending, and the screen is written as PNG or as text
// on the script's request. The end of the script is an orderly end with
// status 3. Without a script the backend has no input at all. `close` asks
// the program to end as a window's close button does; what the program put
// on the clipboard is kept and written out by `clipboard FILE`; `drop FILE`
// drops a file on the window as the desktop does.
//
// Uses the standard library, POSIX clock_gettime and nanosleep, and the
// toolkit's console calls, PNG writer and text dump.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/host.h"
#include "toolkit/host_headless.h"
#include "toolkit/input.h"
#include "toolkit/png.h"
#include "toolkit/settings.h"
#include "toolkit/text_dump.h"

int headless_beep_count;
std::string headless_clipboard;

namespace {

// A function key gives two bytes: more repeats of one key than this could not
// all wait in the console queue at once.
constexpr int KEY_COUNT_MAX = static_cast<int>(CONSOLE_QUEUE_SIZE / 2);

enum class Op { KEY, BYTES, TEXT, MOVE, CLICK, IDLE, SLEEP, SHOT, TEXT_DUMP, CLOSE, CLIPBOARD, DROP };

struct Command {
    Op op;
    int line;
    std::vector<uint8_t> bytes;  // KEY (control keys), BYTES
    HostKey key;                 // KEY through the definitions
    bool key_is_bytes;
    int count;         // KEY repeats, IDLE polls, SLEEP milliseconds
    std::string text;  // TEXT; the file of SHOT, TEXT_DUMP and CLIPBOARD
    int x, y;
    bool right;  // CLICK with the right button
};

struct KeyName {
    std::string_view name;
    HostKey key;
};

constexpr KeyName KEY_NAMES[] = {
    {"F1", HK_F1},
    {"F2", HK_F2},
    {"F3", HK_F3},
    {"F4", HK_F4},
    {"F5", HK_F5},
    {"F6", HK_F6},
    {"F7", HK_F7},
    {"F8", HK_F8},
    {"F9", HK_F9},
    {"F10", HK_F10},
    {"ESC", HK_ESC},
    {"RETURN", HK_RETURN},
    {"BS", HK_BS},
    {"TAB", HK_TAB},
    {"INS", HK_INS},
    {"DEL", HK_DEL},
    {"UP", HK_UP},
    {"DOWN", HK_DOWN},
    {"LEFT", HK_LEFT},
    {"RIGHT", HK_RIGHT},
    {"HOME", HK_HOME},
    {"SHIFT-HOME", HK_SHIFT_HOME},
    {"HELP", HK_HELP},
    {"ROLLUP", HK_ROLLUP},
    {"ROLLDOWN", HK_ROLLDOWN},
};

// The loaded script survives a toolkit stop and start (the DOS shell), so the
// script goes on where it was.
std::string loaded_path;
std::vector<Command> script;
size_t next_command;
bool have_script;

// With a script the blink tick counts polls, 10 ms each, so the cursor
// blinks at the same points of a script in every run, whatever the machine.
uint64_t script_ms;
uint64_t script_clock() { return script_ms; }

int idle_polls;
bool sleeping;
int64_t sleep_until_us;  // monotonic microseconds
enum Press { PRESS_NONE, PRESS_LEFT, PRESS_RIGHT };
Press press_pending;
bool release_pending;
int pointer_x = 640, pointer_y = 400;

int64_t now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::vector<std::string_view> split_words(std::string_view s) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

bool parse_int(std::string_view s, int low, int high, int* out) {
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value < low || value > high) return false;
    *out = value;
    return true;
}

bool parse_key(std::string_view name, Command* c) {
    for (const KeyName& k : KEY_NAMES) {
        if (name == k.name) {
            c->key = k.key;
            c->key_is_bytes = false;
            return true;
        }
    }
    if (name.size() == 6 && name.substr(0, 5) == "CTRL-" && name[5] >= 'A' && name[5] <= 'Z') {
        c->bytes = {uint8_t(name[5] - 'A' + 1)};
        c->key_is_bytes = true;
        return true;
    }
    return false;
}

// One script line into a command; false with the reason in `why`.
bool parse_line(std::string_view line, Command* c, std::string* why) {
    std::vector<std::string_view> w = split_words(line);
    std::string_view op = w[0];
    size_t args = w.size() - 1;
    if (op == "key" && (args == 1 || args == 2)) {
        c->op = Op::KEY;
        c->count = 1;
        if (!parse_key(w[1], c)) return *why = "unknown key " + std::string(w[1]), false;
        if (args == 2 && !parse_int(w[2], 1, KEY_COUNT_MAX, &c->count))
            return *why = "bad count (1 to " + std::to_string(KEY_COUNT_MAX) + ")", false;
        return true;
    }
    if (op == "text" && args >= 1) {
        c->op = Op::TEXT;
        c->text = std::string(line.substr(line.find(op) + op.size() + 1));
        return true;
    }
    if (op == "bytes" && args >= 1) {
        c->op = Op::BYTES;
        for (size_t i = 1; i < w.size(); ++i) {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(w[i].data(), w[i].data() + w[i].size(), value, 16);
            if (ec != std::errc() || end != w[i].data() + w[i].size() || value > 0xFF)
                return *why = "bad byte " + std::string(w[i]), false;
            c->bytes.push_back(uint8_t(value));
        }
        return true;
    }
    if ((op == "move" && args == 2) || (op == "click" && (args == 2 || args == 3))) {
        c->op = op == "move" ? Op::MOVE : Op::CLICK;
        if (!parse_int(w[1], 0, 640, &c->x) || !parse_int(w[2], 0, 400, &c->y))
            return *why = "bad position", false;
        c->right = args == 3 && w[3] == "right";
        if (args == 3 && w[3] != "right" && w[3] != "left") return *why = "bad button", false;
        return true;
    }
    if ((op == "idle" || op == "sleep") && args == 1) {
        c->op = op == "idle" ? Op::IDLE : Op::SLEEP;
        if (!parse_int(w[1], 0, 100000000, &c->count)) return *why = "bad number", false;
        return true;
    }
    if (op == "close" && args == 0) {
        c->op = Op::CLOSE;
        return true;
    }
    if ((op == "shot" || op == "text-dump" || op == "clipboard" || op == "drop") && args == 1) {
        c->op = op == "shot" ? Op::SHOT : op == "text-dump" ? Op::TEXT_DUMP : op == "drop" ? Op::DROP : Op::CLIPBOARD;
        c->text = std::string(w[1]);
        return true;
    }
    *why = "unknown command " + std::string(op);
    return false;
}

bool load_script(const char* path, char* why, size_t why_size) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::snprintf(why, why_size, "RUFELI_SCRIPT: %s is a folder, not a script", path);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::snprintf(why, why_size, "RUFELI_SCRIPT: cannot read %s", path);
        return false;
    }
    std::vector<Command> commands;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        Command c{};
        c.line = number;
        std::string reason;
        if (!parse_line(std::string_view(line).substr(first), &c, &reason)) {
            std::snprintf(why, why_size, "%s line %d: %s", path, number, reason.c_str());
            return false;
        }
        commands.push_back(std::move(c));
    }
    if (in.bad()) {
        std::snprintf(why, why_size, "RUFELI_SCRIPT: cannot read %s", path);
        return false;
    }
    script = std::move(commands);
    next_command = 0;
    idle_polls = 0;
    sleeping = false;
    press_pending = PRESS_NONE;
    release_pending = false;
    return true;
}

void run(const Command& c) {
    switch (c.op) {
    case Op::KEY:
        for (int i = 0; i < c.count; ++i) {
            if (c.key_is_bytes)
                console_push_bytes(c.bytes.data(), c.bytes.size());
            else
                console_push_key(c.key);
        }
        break;
    case Op::BYTES: console_push_bytes(c.bytes.data(), c.bytes.size()); break;
    case Op::TEXT: console_push_utf8(c.text.c_str()); break;
    case Op::MOVE:
        pointer_x = c.x;
        pointer_y = c.y;
        mouse_report(c.x, c.y, 0, 0);
        break;
    case Op::CLICK:
        // As a hand does: the pointer gets there first, so the wait can track
        // the area under it before the button goes down.
        pointer_x = c.x;
        pointer_y = c.y;
        mouse_report(c.x, c.y, 0, 0);
        press_pending = c.right ? PRESS_RIGHT : PRESS_LEFT;
        break;
    case Op::IDLE: idle_polls = c.count > 0 ? c.count - 1 : 0; break;
    case Op::SHOT:
        if (!png_write_screen(c.text.c_str()))
            std::fprintf(stderr, "RUFELI_SCRIPT line %d: cannot write %s\n", c.line, c.text.c_str());
        break;
    case Op::TEXT_DUMP:
        if (!text_dump_write(c.text.c_str()))
            std::fprintf(stderr, "RUFELI_SCRIPT line %d: cannot write %s\n", c.line, c.text.c_str());
        break;
    case Op::CLOSE: host_close_request(); break;
    case Op::DROP: host_drop_file(c.text.c_str()); break;
    case Op::CLIPBOARD:
        if (!(std::ofstream(c.text, std::ios::binary) << headless_clipboard))
            std::fprintf(stderr, "RUFELI_SCRIPT line %d: cannot write %s\n", c.line, c.text.c_str());
        break;
    case Op::SLEEP:
        sleeping = true;
        sleep_until_us = now_us() + int64_t(c.count) * 1000;
        break;
    }
}

int headless_open(char* why, size_t why_size) {
    const char* path = settings_get(SETTING_SCRIPT);
    if (path == nullptr || *path == '\0') {
        have_script = false;
        return 1;
    }
    if (!have_script || loaded_path != path) {
        if (!load_script(path, why, why_size)) return 0;
        loaded_path = path;
        have_script = true;
    }
    tick_clock = script_clock;
    return 1;
}

void headless_close() {}

bool sleep_over() {
    if (sleeping && now_us() >= sleep_until_us) sleeping = false;
    return !sleeping;
}

// At most one step of the script per poll: the press or the release of a
// click, one idle poll, or the next command once everything earlier was
// handled.
void headless_pump() {
    if (!have_script) return;
    script_ms += TICK_MS;
    if (press_pending != PRESS_NONE) {
        mouse_report(pointer_x, pointer_y, press_pending == PRESS_LEFT, press_pending == PRESS_RIGHT);
        press_pending = PRESS_NONE;
        release_pending = true;
        return;
    }
    if (release_pending) {
        release_pending = false;
        mouse_report(pointer_x, pointer_y, 0, 0);
        return;
    }
    if (console_ready()) return;
    if (idle_polls > 0) {
        --idle_polls;
        return;
    }
    if (!sleep_over()) return;
    if (next_command >= script.size()) host_end(3);
    run(script[next_command++]);
}

// Blocks only while a sleep runs or when there is no script to follow.
void headless_wait(int ms) {
    int64_t step_us = int64_t(ms) * 1000;
    if (have_script) {
        if (sleep_over()) return;
        step_us = std::min(step_us, sleep_until_us - now_us());
    }
    timespec t{time_t(step_us / 1000000), long(step_us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

void headless_present() {}

void headless_mouse_move(int x, int y) {
    pointer_x = x;
    pointer_y = y;
}

void headless_mouse_show(int) {}

void headless_beep() { ++headless_beep_count; }

void headless_clipboard_set(const char* utf8) { headless_clipboard = utf8; }

}  // namespace

HostBackend host_headless = {
    "headless",       headless_open,       headless_close,      headless_pump, headless_wait,
    headless_present, headless_mouse_move, headless_mouse_show, headless_beep, headless_clipboard_set, nullptr,
};
