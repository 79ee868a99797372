// Start-up, main loop, shutdown and the DOS shell (see vosk.h). Uses the
// engine, the toolkit, the card file, the main menu, the message box and the
// import and export menu; the child process itself is run by shell_host.cpp.
#include "app/vosk.h"

#include <cstdio>
#include <cstdlib>

#include "app/common.h"
#include "app/main_menu.h"
#include "cards/card_file.h"
#include "cards/card_list.h"
#include "cards/card_lock.h"
#include "cards/dialogs.h"
#include "engine/engine.h"
#include "output/import_export.h"
#include "toolkit/display.h"
#include "toolkit/host.h"
#include "toolkit/input.h"
#include "toolkit/stdout_text.h"
#include "toolkit/toolkit.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

// Consecutive failures to open the main menu before the program gives up as
// out of memory (nothing else would end the loop: no event is polled).
constexpr int MENU_OPEN_ATTEMPTS = 10;

void write_banner() {
    char banner[64];
    std::snprintf(banner, sizeof banner, "%s Version %s\n\n", ORNEKA_TITLE, ORNEKA_VERSION);
    stdout_write(banner);
}

// Orderly end asked for by the host: the end question after a close request
// answered はい, or a log-out signal (status 0, with the banner), or a
// headless script ran out (status 3).
void host_end_handler(int status) {
    if (status == 0) {
        app_shutdown();
    } else {
        tbl_close_all();
        toolkit_stop();
    }
    std::exit(status);
}

bool confirm_end() {
    return message_box("確認", "本当に終了してもよろしいですか？", MB_YES | MB_NO) == MB_YES;
}

// The window's close button: the end question over whatever screen shows;
// はい ends as the main menu's 終了 does, いいえ goes back to that screen.
void close_request_handler() {
    const LabelSet* labels = active_labels;
    if (confirm_end()) host_end(0);
    set_fkey_labels(labels);
}

}  // namespace

void app_set_defaults() {
    strip_colour = 0;
    cascade_x = cascade_y = 0;
    record_clear(card_buffer);
    record_clear(conditions);
    extraction_active = 0;
    drive_address = static_cast<uint16_t>(get_drive_address(0));
    floppy_check = static_cast<uint16_t>(floppy_check_for(drive_address));
}

void app_screen_setup() {
    toolkit_start(8, 16, 4);
    fill_tile(0, 0, SCREEN_W - 1, DESKTOP_H - 1, static_cast<int>(desktop_tile.size()), desktop_tile.data());
    set_current_colors(0, 7);
}

void app_draw_title_line() {
    char title[48];
    std::snprintf(title, sizeof title, "%22s*** %s ***  Ver.%s", "", ORNEKA_TITLE, ORNEKA_VERSION);
    window_set_colors(&screen_window, 1, -1);
    print_format_at(&screen_window, 0, 0, "%-80s", title);  // the whole row repainted
    window_set_colors(&screen_window, 0, -1);
}

int app_startup() {
    app_set_defaults();
    app_screen_setup();
    host_set_end_handler(host_end_handler);
    input_set_close_handler(close_request_handler);
    check_floppy();
    switch (open_card_file()) {
    case CARD_FILE_OPEN: break;
    case CARD_FILE_DECLINED: app_shutdown(); std::exit(EXIT_DECLINED);
    case CARD_FILE_IN_USE:  // another program has it: nothing was touched
        toolkit_stop();
        std::exit(EXIT_FATAL);
    default:
        // Indexes built before the one that failed are complete only once
        // their headers are written: close them rather than leave them broken.
        tbl_close_all();
        system_error(135);
    }
    app_draw_title_line();
    set_fkey_labels(&main_menu_labels);
    return 1;
}

void app_shutdown() {
    tbl_close_all();
    card_table = nullptr;
    card_lock_release();  // also for the DOS shell, where the batch tool may be run
    toolkit_stop();
    write_banner();
}

void run_dos_shell() {
    app_shutdown();
    stdout_write("'EXIT' で戻ります.\n");
    shell_run_interpreter();
    app_startup();
    // The reopened file is in name order; keep the order the user chose.
    tbl_set_order(card_table, current_order);
}

int app_main() {
    app_startup();
    current_order = order_index[0];
    tbl_set_order(card_table, current_order);
    tbl_set_filter(card_table, nullptr);
    for (int failures = 0;;) {
        int choice = main_menu();
        failures = choice == MENU_NOTHING ? failures + 1 : 0;
        if (failures == MENU_OPEN_ATTEMPTS) card_error_handler(DBE_NOMEM);
        if (choice == MENU_CARD_LIST) {
            card_list();
        } else if (choice == MENU_EXCHANGE) {
            import_export_menu();
        } else if (choice == MENU_DOS_SHELL) {
            run_dos_shell();
            console_clear_text();
            console_cursor_off();
        } else if (choice == MENU_END && confirm_end()) {
            break;
        }
    }
    app_shutdown();
    return EXIT_NORMAL;
}
