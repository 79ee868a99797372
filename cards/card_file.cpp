// The card file's opening sequence and the engine error handler (see
// card_file.h). Uses the engine, the card file's lock and index repair, the
// window manager, the drawing helpers, the message box, the fatal end of
// app/common.h and the host's end request.
#include "cards/card_file.h"

#include "app/app_state.h"
#include "app/common.h"
#include "cards/card_lock.h"
#include "cards/card_record.h"
#include "cards/dialogs.h"
#include "engine/engine.h"
#include "toolkit/drawing.h"
#include "toolkit/host.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

// Every "ファイルアクセスエラー" notice is followed by SYSTEM ERROR 135. The
// window closed by the user on the notice ends the same way, never with the
// banner of a normal end; a headless script that runs out keeps its status.
void end_during_access_notice(int status) {
    tbl_close_all();
    if (status == 0) system_error(135);
}

void access_error_notice(const char* text) {
    host_set_end_handler(end_during_access_notice);
    message_box("ファイルアクセスエラー", text, MB_OK);
}

// A creation that fails is told by its own notice, not by the error window.
void creation_error_handler(uint16_t code) {
    if (code != DBE_CREATE) card_error_handler(code);
}

}  // namespace

int open_card_file() {
    db_set_error_handler(card_error_handler);
    switch (card_lock_take()) {
    case CARD_LOCK_BUSY:
        message_box("データファイル使用中", "他のプログラムがデータファイルを使用しています。", MB_OK);
        return CARD_FILE_IN_USE;
    case CARD_LOCK_FAILED: access_error_notice("データファイルが開けませんでした"); return CARD_FILE_FAILED;
    default: break;
    }
    if (card_table_missing()) {
        if (message_box("データファイルがありません", "新規に作成しますか？", MB_YES | MB_NO) == MB_YES)
            return create_card_file();
        return CARD_FILE_DECLINED;
    }
    card_table = tbl_open(CARD_TABLE_FILE);
    if (!card_table) {  // there, but not a file that can be opened (a folder, no permission)
        access_error_notice("データファイルが開けませんでした");
        return CARD_FILE_FAILED;
    }
    return attach_card_indexes(0) ? CARD_FILE_OPEN : CARD_FILE_FAILED;
}

int create_card_file() {
    db_set_error_handler(creation_error_handler);
    card_table = tbl_create(CARD_TABLE_FILE, card_schema.data(), static_cast<int>(card_schema.size()));
    db_set_error_handler(card_error_handler);
    if (!card_table) {
        access_error_notice("データファイルが作成できませんでした");
        return 0;
    }
    // The new table's own lock, so that a second path to it is a second user.
    if (card_lock_take() != CARD_LOCK_TAKEN) {
        tbl_close(card_table);
        card_table = nullptr;
        access_error_notice("データファイルが開けませんでした");
        return 0;
    }
    if (attach_card_indexes(1)) return 1;
    tbl_close(card_table);
    card_table = nullptr;
    return 0;
}

int attach_card_indexes(int create_all) {
    CardRepair repair;
    int attached = card_repair_attach(card_table, create_all, repair);
    for (int order = 0; order < CARD_INDEXES; ++order)
        order_index[size_t(order)] = repair.numbers[size_t(order)];
    if (!attached) access_error_notice("インデックスファイルが作成できませんでした");
    return attached;
}

namespace {

struct ErrorLines {
    const char* row1;
    const char* row3;
    const char* row4;
};

constexpr const char* DAMAGED_3 = "データベースのバージョンが古いか、破壊";
constexpr const char* DAMAGED_4 = "されている可能性があります。";

ErrorLines error_lines(uint16_t code) {
    switch (code) {
    case DBE_NOMEM: return {"メモリ不足です", "メインメモリを確保して再起動して下さい。", nullptr};
    case DBE_TEMPFILE:
    case DBE_WRITE:
        return {"データの書込みに失敗しました。", "ディスク容量が不足しています。",
                "容量を確保して再起動して下さい。"};
    case DBE_READ: return {"データベースの読込みに失敗しました。", DAMAGED_3, DAMAGED_4};
    case DBE_KEYEXPR: return {"システムエラー", DAMAGED_3, DAMAGED_4};
    default: return {"システムエラー", nullptr, nullptr};
    }
}

void show_error_window(uint16_t code) {
    Window* w = window_open_dialog(135, 50, 45, 6);
    if (!w) return;
    draw_light_frame(w, "エラーが発生しました");
    set_fkey_labels(&no_labels);
    window_set_colors(w, 2, -1);
    ErrorLines lines = error_lines(code);
    print_at(w, 2, 1, lines.row1);
    if (lines.row3) print_at(w, 2, 3, lines.row3);
    if (lines.row4) print_at(w, 2, 4, lines.row4);
    message_box_at(200, 200, "！", "　処理を終了します。", MB_OK);
    window_close(w);
}

bool handling_error = false;
uint16_t fatal_error_code = 0;

// The window closed by the user while the error is shown is still the fatal
// end it announces: status 1 and the code, never the banner of a normal end.
// A headless script that runs out keeps its own status.
void end_during_error(int status) {
    tbl_close_all();
    if (status == 0) fatal_code("終了 (A)", fatal_error_code);
}

}  // namespace

void card_error_handler(uint16_t code) {
    if (code == DBE_OPEN) return;
    // A failure while the tables are being closed below (a flush that cannot
    // write) is already on its way to the same end: let the engine go on.
    if (handling_error) return;
    handling_error = true;
    fatal_error_code = code;
    host_set_end_handler(end_during_error);
    show_error_window(code);
    tbl_close_all();
    fatal_code("終了 (A)", code);
}
