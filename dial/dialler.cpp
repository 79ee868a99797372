// The dialler: the dial window and its sequence over the modem layer, the
// line status, and the "[MODEM]" lines of the configuration file.
#include "dial/dialler.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config.h"
#include "cards/card_record.h"
#include "cards/dialogs.h"
#include "dial/modem.h"
#include "dial/serial.h"
#include "dial/tel_host.h"
#include "dial/timer.h"
#include "toolkit/drawing.h"
#include "toolkit/input.h"
#include "toolkit/settings.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

using ModemLine = std::array<char, MODEM_LINE_SIZE>;

const LabelSet cancel_labels = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, "取消し"};

// All three messages fill 32 columns, the last with trailing blanks, because each is printed over
// the one before on row 1 without clearing it.
constexpr const char* MSG_INIT = "モデムの初期化中．．．．．．．．";
constexpr const char* MSG_DIALLING = "電話中（受話器をおとりください）";
constexpr const char* MSG_CALLING = "呼び出し中です。                ";

// The label of a dialable field, null for any other.
const char* field_label(int field) {
    switch (field) {
    case CF_TEL_MAIN: return "代表";
    case CF_TEL_PAGER: return "ﾎﾟｹﾍﾞﾙ";
    case CF_TEL_OTHER: return "その他";
    case CF_TEL_PERSONAL: return "個人";
    case CF_FAX: return "ＦＡＸ";
    default: return nullptr;
    }
}

bool cancel_event(EventCode ev) { return ev == KEY_ESC || ev == EV_F10 || ev == EV_RIGHT_PRESS; }

bool tel_mode() {
    const char* mode = settings_get(SETTING_DIAL);
    // Just the exact text "tel" selects the tel: route; any other value, or no setting, goes to
    // the modem.
    return mode != nullptr && std::strcmp(mode, "tel") == 0;
}

void show_status_mark(Window* w, int col, int on) { print_at(w, col, 0, on ? "●" : "  "); }

// The port gave out (or never opened): one message for every cause.
int port_unusable(Window* d) {
    // Closes d as well as the port, so a caller returns the 0 at once and must not touch d again.
    // A running timer has to be stopped before the call.
    modem_close();
    message_box("ＳＯＲＲＹ", "シリアルポートが使用できません。", MB_OK);
    window_close(d);
    return 0;
}

void open_dial_frame(Window* d, const char* title, const char* status) {
    draw_light_frame(d, title);
    print_format_at(d, 0, 1, "%s", status);
    set_fkey_labels(&cancel_labels);
}

void show_command(Window* d, const char* format, const char* text) {
    // Blanking 40 cells first keeps the tail of a longer earlier command from showing.
    print_spaces_at(d, 0, 3, 40);
    print_format_at(d, 0, 3, format, text);
}

// The initialisation and dial commands, looking at the input before each:
// 1 when all went out (or the user cancelled and ATZ went out), 0 when the
// device stopped taking bytes.
int send_commands(Window* w, Window* d, const char* number) {
    // Stage 0 sends the initialisation line and stage 1 the dial line, with the cancel keys polled
    // before each. A line missing from the configuration is skipped, so without a dial line the
    // result is still 1.
    int stage = 0;
    for (bool running = true; running;) {
        show_line_status(w);
        if (cancel_event(event_poll())) return modem_command("ATZ");
        ModemLine line{};
        if (stage == 0) {
            if (read_modem_line(0, line.data())) {
                show_command(d, "%s", line.data());
                if (!modem_command(line.data())) return 0;
            }
            stage = 1;
            continue;
        }
        if (read_modem_line(1, line.data())) {
            print_format_at(d, 0, 1, "%s", MSG_DIALLING);
            // The prefix is at most 127 bytes, the number a card field's.
            std::array<char, MODEM_LINE_SIZE + CARD_RECORD_SIZE + 4> dial{};
            // With the prefix ATDT and the number 03-1234 this gives ATDT03-1234;H0, and
            // modem_command adds the carriage return.
            std::snprintf(dial.data(), dial.size(), "%s%s;H0", line.data(), number);
            show_command(d, "NO. %s", number);
            if (!modem_command(dial.data())) return 0;
        }
        running = false;
    }
    return 1;
}

int dial_modem(Window* w, Window* d, const char* title, const char* number) {
    if (modem_open() != 0) return port_unusable(d);
    // Comes before the frame is drawn, because its message box replaces the function-key labels
    // and open_dial_frame then sets the right ones.
    if (!wait_for_modem(w)) {
        modem_close();
        window_close(d);
        return 0;
    }
    open_dial_frame(d, title, MSG_INIT);
    // modem_command waits a number of ticks after each character, so the timer must be running
    // before anything is sent.
    timer_install();
    if (!send_commands(w, d, number)) {
        timer_uninstall();
        return port_unusable(d);
    }
    print_format_at(d, 0, 1, "%s", MSG_CALLING);
    modem_wait(DIAL_END_TICKS);
    timer_uninstall();
    modem_close();
    window_close(d);
    return 1;
}

int dial_tel(Window* w, Window* d, const char* title, const char* number) {
    show_line_status(w);
    if (!tel_number_ok(number)) {
        message_box("ＳＯＲＲＹ", "この番号では電話をかけられません。", MB_OK);
        window_close(d);
        return 0;
    }
    open_dial_frame(d, title, MSG_DIALLING);
    show_command(d, "NO. %s", number);
    if (!tel_open(number)) {
        message_box("ＳＯＲＲＹ", "電話をかけるアプリケーションがありません。", MB_OK);
        window_close(d);
        return 0;
    }
    print_format_at(d, 0, 1, "%s", MSG_CALLING);
    timer_install();
    modem_wait(TEL_END_TICKS);
    timer_uninstall();
    window_close(d);
    return 1;
}

}  // namespace

int dial_number(Window* w, int field, const char* number) {
    Window* d = window_open_dialog(100, 100, 42, 5);
    if (d == nullptr) return 0;
    const char* label = field_label(field);
    if (label == nullptr) {
        window_close(d);
        return 0;
    }
    char title[64];
    std::snprintf(title, sizeof title, "%s番号へ電話します", label);
    // Both routes take over d and close it on every path, so it must not be used after this.
    return tel_mode() ? dial_tel(w, d, title, number) : dial_modem(w, d, title, number);
}

int show_line_status(Window* w) {
    print_at(w, 53, 0, "DSR");
    print_at(w, 60, 0, "CTS");
    print_at(w, 67, 0, "DCD");
    window_set_colors(w, 2, -1);  // red marks
    show_status_mark(w, 57, serial_dsr());
    show_status_mark(w, 64, serial_cts());
    show_status_mark(w, 71, serial_dcd());
    // Back to colour 0, or text printed in w later would be red too.
    window_set_colors(w, 0, -1);
    return 1;
}

int wait_for_modem(Window* w) {
    for (;;) {
        show_line_status(w);
        if (serial_status() & SERIAL_ST_DSR) return 1;
        // Only 中止 gives up. ESC makes message_box return 0, which is not MB_ABORT, so the line is
        // tested again just as for 再試行.
        if (message_box("確認", "モデムが接続されていません。", MB_RETRY + MB_ABORT) == MB_ABORT) return 0;
    }
}

int read_modem_line(int n, char* out) {
    ConfigFile f = open_config();
    if (!f || !find_section(f.get(), CFG_MODEM)) return 0;
    char line[MODEM_LINE_SIZE];
    int count = 0;
    while (config_read_line(f.get(), line, sizeof line, MODEM_LINE_SIZE - 1)) {
        strip_newline(line);
        // A blank line ends the section as a new heading does, so entries after it are not found.
        if (line[0] == '\0' || line[0] == '[') return 0;
        if (line[0] == '#') continue;
        // For n = 1 and the lines #x, ATZ, ATDT: the comment is skipped, ATZ compares 0 with 1,
        // and ATDT compares 1 with 1 and is returned.
        if (count++ == n) {
            // out is written only once the line is found, so it keeps its contents when the result
            // is 0.
            std::memset(out, 0, MODEM_LINE_SIZE);
            std::memcpy(out, line, std::strlen(line));
            return 1;
        }
    }
    return 0;
}
