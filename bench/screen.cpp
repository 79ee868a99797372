// The screen layer's costs on a full screen: reading it back as text, writing
// 25 rows of mixed text, opening and closing the 80-column list window, and
// closing a dialog that two others cover. Runs headless; prints one line per
// measurement (best of several runs).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "toolkit/display.h"
#include "toolkit/text_dump.h"
#include "toolkit/toolkit.h"
#include "toolkit/window.h"

#include "bench/timing.h"

namespace {

constexpr int REPEATS = 20;

double best_ms(const std::function<void()>& run) { return ::best_ms(REPEATS, run); }

void write_screen() {
    for (int row = 0; row < 25; ++row) {
        window_set_cursor(&screen_window, 0, row);
        window_put_string(&screen_window,
                          "ｶﾌﾞｼｷｶﾞｲｼｬ 株式会社ｵﾙﾈｶ 東京都千代田区 (03)1234-5678 \x86\xAC ABC 名刺管理 ｱｲｳｴｵ");
    }
}

}  // namespace

int main() {
    setenv("RUFELI_VIDEO", "headless", 1);
    unsetenv("RUFELI_SCRIPT");
    toolkit_start(8, 16, 4);
    window_set_colors(&screen_window, 0, 7);
    write_screen();
    text_dump();  // builds the glyph tables once
    std::printf("write 25 rows of mixed text: %.3f ms\n", best_ms(write_screen));
    std::printf("text dump of a full screen: %.3f ms\n", best_ms([] { text_dump(); }));
    std::printf("open and close the list window: %.3f ms\n",
                best_ms([] { window_close(window_open(0, 16, 80, 21, 8, 16, 0, 0)); }));
    std::printf("close a dialog under two others: %.3f ms\n", best_ms([] {
                    Window* a = window_open(40, 40, 50, 15, 8, 16, 20, 1);
                    Window* b = window_open(120, 100, 50, 15, 8, 16, 20, 1);
                    Window* c = window_open(200, 140, 40, 12, 8, 16, 20, 1);
                    window_close(a);
                    window_close(c);
                    window_close(b);
                }));
    toolkit_stop();
    return 0;
}
