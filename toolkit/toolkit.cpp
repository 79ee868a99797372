// The toolkit's start and stop (see toolkit.h), and the two ends that stop
// it on the way out: the fatal end and the orderly end a host backend asks
// for (host.h).
//
// The one file that knows every layer: the fonts, the host backend, the
// display, the window manager, the input module and the standard-output
// writer. Nothing below includes it.
#include "toolkit/toolkit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/display.h"
#include "toolkit/font.h"
#include "toolkit/host.h"
#include "toolkit/input.h"
#include "toolkit/sjis.h"
#include "toolkit/stdout_text.h"
#include "toolkit/window.h"

bool toolkit_started = false;

namespace {
KeyTable saved_keys{};
CgGlyph saved_return_glyph{};
}  // namespace

// A refusal goes to standard output. Started from a desktop launcher no
// terminal shows it, so it is also put in front of the user by the host and
// ends with status 1; from a terminal the status is 0, as always.
[[noreturn]] static void refused(const std::string& utf8) {
    if (isatty(STDOUT_FILENO) == 1) std::exit(0);
    if (host != nullptr && host->notify_refusal != nullptr) host->notify_refusal(utf8.c_str());
    std::exit(1);
}

// The toolkit's own refusals are Shift-JIS texts; the host's reasons carry
// host bytes (file paths, library messages) and go out as they are.
[[noreturn]] static void refuse(const char* sjis) {
    stdout_write((std::string(sjis) + "\n").c_str());
    refused(cp932_to_utf8(sjis, std::strlen(sjis)));
}

[[noreturn]] static void refuse_host(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    refused(line);
}

void toolkit_start(int cell_w, int cell_h, int planes_wanted) {
    if (toolkit_started) return;
    char why[256] = "";
    if (!host_select(why, sizeof why)) refuse_host(why);
    if (mouse_reset() == 0) refuse("マウスドライバが組み込まれていません。");
    if (planes_wanted != 3 && planes_wanted != 4) refuse("無効なパラメータが指定されました。");
    // The host's own refusals come before anything is changed, as the two above.
    std::string font_why;
    if (!fonts_load(&font_why)) refuse_host(font_why.c_str());
    if (!host->open(why, sizeof why)) refuse_host(why);
    plane_count = planes_wanted;
    console_get_keys(&saved_keys);
    console_set_keys(&toolkit_keys);
    ank_font = font_ank.bytes;
    lio_init();
    lio_screen(3, 0, 0, 1);
    if (plane_count == 4) {
        lio_color1(0, 0, 7, 2);
        set_palette16();
    } else {
        lio_color1(0, 0, 7, 1);
        set_palette8();
    }
    lio_cls();
    console_clear_text();
    console_cursor_off();
    console_fkey_line(false);
    console_kcg_mode(1);
    input_reset();
    tick_install();
    host_signals_install();
    draw_fg = 7;
    draw_bg = 0;
    window_setup_screen(cell_w, cell_h);
    mouse_move(SCREEN_W, SCREEN_H);
    console_read_glyph(RETURN_GLYPH_CODE, &saved_return_glyph);
    console_define_glyph(RETURN_GLYPH_CODE, &return_glyph);
    toolkit_started = true;
}

void toolkit_stop() {
    if (!toolkit_started) return;
    mouse_hide();
    window_free_all();
    input_reset();  // the registrations named windows that are gone now
    console_kcg_mode(0);
    tick_remove();
    console_define_glyph(RETURN_GLYPH_CODE, &saved_return_glyph);
    console_set_keys(&saved_keys);
    set_palette16();
    lio_cls();
    console_clear_text();
    lio_color1(0, 0, 7, 0);
    lio_screen(3, 0, 0, 1);
    console_cursor_on();
    console_fkey_line(true);
    host->close();
    toolkit_started = false;
}

void fatal_exit(const char* message) {
    toolkit_stop();
    stdout_write((std::string(message) + "\n").c_str());
    std::exit(1);
}

static HostEndHandler end_handler;

void host_set_end_handler(HostEndHandler handler) { end_handler = handler; }

void host_end(int status) {
    if (end_handler != nullptr) end_handler(status);
    toolkit_stop();
    std::exit(status);
}
