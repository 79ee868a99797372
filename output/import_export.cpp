// The import and export screens (see import_export.h). Uses the exchange
// format, the card table through the engine, the application state, the
// entry form's field store and window cascade, the shared dialogs and the
// toolkit's windows, input field and event poll.
#include "output/import_export.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/app_state.h"
#include "cards/card_file.h"
#include "cards/card_form.h"
#include "cards/dialogs.h"
#include "engine/engine.h"
#include "exchange/exchange_format.h"
#include "exchange/export_file.h"
#include "output/documents.h"
#include "toolkit/drawing.h"
#include "toolkit/file_name.h"
#include "toolkit/input.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr int NAME_FIELD_BYTES = 36;
constexpr EventCode EV_CONFIRM_KEY = EV_F9;
constexpr EventCode EV_CANCEL_KEY = EV_F10;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---------------------------------------------------------------------------
// The progress window of a transfer

Window* open_progress(const char* title, const char* first_count) {
    Window* w = window_open_dialog(160, 100, 40, 4);
    if (w == nullptr) return nullptr;
    draw_light_frame(w, title);
    set_fkey_labels(&no_labels);
    print_format_at(w, 1, 1, first_count, 0L);
    print_at(w, 1, 3, "中断する時はESCキーを押して下さい。");
    return w;
}

// Writes the visible cards; false when a write failed or ESC stopped it
// (*stopped set).
bool write_cards(std::FILE* file, Window* w, bool* stopped) {
    long count = 0;
    tbl_go_position(card_table, 1);
    for (;;) {
        if (event_escape_pending()) {
            *stopped = true;
            return false;
        }
        if (tbl_eof(card_table)) return true;
        CardRecord card{};
        tbl_read(card_table, card_bytes(card), sizeof card.bytes);
        ++count;
        print_format_at(w, 1, 1, "    データ出力中   %9ld件目", count);
        std::array<char, EXCHANGE_LINE_ROOM> line;
        const size_t n = exchange_format_line(card, line);
        if (std::fwrite(line.data(), 1, n, file) != n) return false;
        tbl_skip(card_table, 1);
    }
}

void choose(int item) {
    if (item == 1)
        import_cards();
    else
        export_cards();
}

}  // namespace

int import_export_menu() {
    static constexpr TextItem items[] = {{0, 1, "インポート"}, {0, 2, "エキスポート"}, {0, 0, nullptr}};
    static constexpr HotArea areas[] = {{1, 1, 10, 0}, {1, 2, 12, 0}, {0, 0, 0, 0}};
    const PickList menu{"ｲﾝﾎﾟｰﾄ･ｴｷｽﾎﾟｰﾄ選択", 20, 4, 18, items, 2, areas, choose};
    return pick_list(menu) != 0 ? 1 : 0;
}

int ask_file_name(int for_export, char* path) {
    int x = 0, y = 0;
    cascade_next(&x, &y);
    Window* w = window_open_dialog(x, y, 40, 3);
    if (w == nullptr) {
        cascade_back();
        return 0;
    }
    draw_dark_frame(w, "ファイル名の入力");
    print_format_at(w, 0, 1, "[%*s]", NAME_FIELD_BYTES, "");
    set_fkey_labels(&dialog_labels);
    print_format_at(w, 0, 0, "%sファイル名を入力してください", for_export ? "書き出す" : "取り込む");
    // A name without a folder is taken in the documents folder, when there is one.
    const std::string folder = documents_folder();
    if (!folder.empty()) print_format_at(w, 0, 2, "%s", documents_shown(folder + "/", NAME_FIELD_BYTES + 2).c_str());
    int result = -1;
    while (result < 0) {
        char buffer[EXCHANGE_NAME_SIZE] = {};
        const EventCode ev = edit_field(w, buffer, 1, 1, NAME_FIELD_BYTES, FORM_FIELD_FLAGS);
        trim_spaces(buffer);
        // The name in the file system's character set; one without a form
        // there cannot be created or found, as an empty name.
        std::string name;
        if (!file_name_from_screen(buffer, &name)) name.clear();
        const std::string whole = documents_path(name);
        if ((ev == KEY_RETURN || ev == EV_CONFIRM_KEY) && whole.size() >= EXCHANGE_NAME_SIZE) {
            console_beep();  // the folder and the name together are too long
        } else if (ev == KEY_RETURN || ev == EV_CONFIRM_KEY) {
            std::memcpy(path, whole.c_str(), whole.size() + 1);
            result = 1;
        } else if (ev == KEY_ESC || ev == EV_CANCEL_KEY || ev == EV_RIGHT_PRESS) {
            result = 0;
        } else {
            console_beep();
        }
    }
    window_close(w);
    cascade_back();
    return result;
}

int export_cards() {
    char path[EXCHANGE_NAME_SIZE];
    if (ask_file_name(1, path) == 0) return 1;
    if (is_card_file(path)) return 0;
    // The open never waits (a FIFO no one reads is a name that cannot be
    // opened); only a file this export created is removed again.
    ExportFile made;
    File file(export_file_open(path, true, &made));
    if (!file) return 0;
    Window* w = open_progress("エキスポート", "    データ出力中   %9ld件目");
    if (w == nullptr) {
        std::fclose(file.release());
        export_file_discard(path, made);
        return 0;
    }
    bool stopped = false;
    bool written = write_cards(file.get(), w, &stopped);
    // A file that cannot be written to the end (a full disk) is no export.
    written = std::fclose(file.release()) == 0 && written;
    written = written && export_file_commit(made);
    if (!written) export_file_discard(path, made);
    window_close(w);
    if (!written && !stopped) {
        message_box("エラー", "ファイルに書き込めませんでした。処理を中断します。", MB_OK);
        return 0;
    }
    return 1;
}

namespace {

// A write that fails during an import ends the program through the card
// file's error handler. Before that, the import's own handler cuts the
// table back to the cards whose lines were imported whole (a card whose
// append failed half-way does not stay) and says how many those are: what
// the user is told is what the card file holds.
struct ImportProgress {
    int32_t before = 0;  // cards in the table when the import began
    long imported = 0;   // lines appended whole since
    bool running = false;
};
ImportProgress import_progress;

void import_error_handler(uint16_t code) {
    if (code != DBE_OPEN && import_progress.running) {
        import_progress.running = false;
        db_set_error_handler(card_error_handler);  // a failure from here on ends at once
        tbl_cut_back(card_table, import_progress.before + int32_t(import_progress.imported));
        char text[64];
        std::snprintf(text, sizeof text, "%ld件のデータを取り込みました。", import_progress.imported);
        message_box("インポート", text, MB_OK);
    }
    card_error_handler(code);
}

// The import's handler in place while it runs.
struct ImportHandler {
    ImportHandler() {
        import_progress = {tbl_reccount(card_table), 0, true};
        db_set_error_handler(import_error_handler);
    }
    ~ImportHandler() {
        import_progress.running = false;
        db_set_error_handler(card_error_handler);
    }
    ImportHandler(const ImportHandler&) = delete;
    ImportHandler& operator=(const ImportHandler&) = delete;
};

}  // namespace

int import_cards() {
    char path[EXCHANGE_NAME_SIZE];
    if (ask_file_name(0, path) == 0) return 1;
    std::error_code error;
    File file(std::filesystem::is_directory(path, error) ? nullptr : std::fopen(path, "rb"));
    if (!file) {
        message_box("エラー", "ファイルがありません。処理を中断します。", MB_OK);
        return 0;
    }
    Window* w = open_progress("インポート", "    データ取込中   %9ld件目");
    if (w == nullptr) return 0;
    auto reader = std::make_unique<ExchangeReader>();
    reader->file = file.get();
    int result = 1;
    long count = 0;
    {
        ImportHandler handler;
        while (!event_escape_pending() && exchange_read_line(*reader)) {
            if (import_line(reader->line.data()) == 0) {
                result = 0;
                break;
            }
            import_progress.imported = ++count;
            print_format_at(w, 1, 1, "    データ 取込中   %9ld件目", count);
        }
        // The cards appended are made durable at once, however the import ended.
        if (count > 0) tbl_flush(card_table);
    }
    window_close(w);
    return result;
}

int import_line(const char* line) {
    record_clear(card_buffer);
    const ExchangeItems items = exchange_split(std::string_view(line, strnlen(line, EXCHANGE_LINE_MAX)));
    for (int f = 0; f < CARD_FIELDS; ++f) {
        if (f >= items.quoted) {
            message_box("エラー", "ファイル形式が違います。処理を中断します。", MB_OK);
            return 0;
        }
        const std::string_view text = field_unpadded(f, items.texts[size_t(f)]);
        if (text.empty()) continue;
        char stored[EXCHANGE_ITEM_SIZE];
        std::memcpy(stored, text.data(), text.size());
        stored[text.size()] = '\0';
        field_store(&card_buffer, stored, f);
    }
    tbl_append(card_table, card_bytes(card_buffer));
    return 1;
}
