// The card list screen. Row text and position arithmetic first, then the
// drawing helpers and the screen with its event table. Uses the engine for
// the card file, the toolkit for windows, text, input and drawing, the
// other card screens it opens, the print job with the printer targets
// (the list gives a job its window and its ESC test), and the scan part for
// a picture of a business card dropped on the window.
#include "cards/card_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "app/common.h"
#include "cards/card_detail.h"
#include "cards/card_form.h"
#include "cards/card_record.h"
#include "cards/dialogs.h"
#include "cards/extraction.h"
#include "engine/engine.h"
#include "exchange/csv.h"
#include "exchange/reading.h"
#include "exchange/store.h"
#include "exchange/vcard.h"
#include "output/documents.h"
#include "output/print_job.h"
#include "output/printer.h"
#include "scan/fields.h"
#include "scan/ocr.h"
#include "scan/scan_card.h"
#include "toolkit/display.h"
#include "toolkit/drawing.h"
#include "toolkit/file_name.h"
#include "toolkit/input.h"
#include "toolkit/sjis.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

// Copies whole characters of text into out, at most width bytes, then pads
// with spaces to width. Returns the position after the column.
char* put_column(char* out, std::string_view text, size_t width) {
    size_t n = 0;
    while (n < text.size() && text[n] != '\0') {
        const size_t size = sjis_is_lead(static_cast<uint8_t>(text[n])) ? 2 : 1;
        if (n + size > width || n + size > text.size()) break;
        n += size;
    }
    if (n > 0) std::memcpy(out, text.data(), n);
    std::memset(out + n, ' ', width - n);
    return out + width;
}

char* put_separator(char* out) {
    out[0] = static_cast<char>(0x86);
    out[1] = static_cast<char>(0xAC);
    return out + 2;
}

}  // namespace

void list_row_text(char* out, std::string_view name, std::string_view phone, std::string_view company1,
                   std::string_view company2, std::string_view address1) {
    char* p = out;
    p = put_separator(put_column(p, name, 12));
    p = put_separator(put_column(p, phone, 12));
    p = put_separator(put_column(p, company1, 12));
    p = put_separator(put_column(p, company2, 10));
    p = put_separator(put_column(p, address1, 12));
    std::memset(p, ' ', 10);
    p[10] = '\0';
}

ListSpot list_spot_of(int32_t p) {
    ListSpot spot{p / LIST_PAGE_ROWS + 1, static_cast<int>(p % LIST_PAGE_ROWS)};
    if (spot.row == 0) {
        spot.row = LIST_PAGE_ROWS;
        if (spot.page > 1) spot.page -= 1;
    }
    return spot;
}

// ---------------------------------------------------------------------------
// Orders

int order_select(int s) {
    if (order_index[s] == current_order) return 0;
    current_order = order_index[s];
    return 1;
}

int order_step(bool forward) {
    for (int s = 0; s < 4; ++s) {
        if (order_index[s] == current_order) return order_select(forward ? (s + 1) % 4 : (s + 3) % 4);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The window and its hit tests

Window* open_list_window() { return window_open(0, 16, LIST_WINDOW_COLS, LIST_WINDOW_ROWS, 8, 16, 0, 0); }

int sort_button_left(int s) {
    // Start columns of the four headings; the first button sits on the frame.
    constexpr int heading_columns[SORT_ORDERS] = {0, 13, 27, 53};
    return s == 0 ? 7 : 8 * heading_columns[s] + 8;
}

int hit_list_row(Window* w) {
    int dx = mouse_x - w->x, dy = mouse_y - w->y;
    if (dx < 7 || dx > 632 || dy < 32 || dy > 336) return 0;
    for (int i = 1; i <= LIST_PAGE_ROWS; ++i)
        if (dy >= 16 * i + 16 && dy <= 16 * i + 31) return i;
    return 0;
}

int hit_sort_button(Window* w) {
    int dx = mouse_x - w->x, dy = mouse_y - w->y;
    if (dy < 16 || dy > 31) return -1;
    for (int i = 0; i < SORT_ORDERS; ++i) {
        int left = sort_button_left(i);
        if (dx >= left && dx <= left + 15) return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

constexpr int ROW_WHITE = 7;
constexpr int ROW_GREY = 15;
// The counter "%4ld/%4ld" ends at the row's last cell; two ten-digit
// numbers make it at most 21 cells wide.
constexpr int STATUS_COUNTER_END = LIST_STATUS_COL + 9;
constexpr int STATUS_COUNTER_MAX = 21;
constexpr int HIGHLIGHT_MASK = 6;

const TextItem list_heading[] = {
    {0, 1, "  氏    名   "},   {13, 1, "    電    話  "}, {27, 1, "      会　　 社　　 名    "},
    {53, 1, "    住  　所　"}, {67, 1, "   　　　  "},    {0, 0, nullptr},
};

const LabelSet list_labels = {" 登録 ", " 修正 ", "コピー", " 削除 ", " 抽出 ",
                              nullptr,  " 印字 ", " 前頁 ", " 次頁 ", " 終了 "};
const LabelSet list_labels_narrowed = {nullptr, nullptr,  nullptr,  nullptr,  " 抽出 ",
                                       nullptr, " 印字 ", " 前頁 ", " 次頁 ", " 終了 "};

// What the status line's left part was last drawn with.
uint16_t status_extraction = 0;
uint16_t status_order = 0;

}  // namespace

void list_format_row(Window* w, int text_row, const CardRecord* card) {
    char text[LIST_ROW_CELLS + 1];
    if (card == nullptr) {
        list_row_text(text, {}, {}, {}, {}, {});
    } else {
        list_row_text(text, card_field_text(*card, CF_NAME), card_field_text(*card, CF_TEL_MAIN),
                      card_field_text(*card, CF_COMPANY1), card_field_text(*card, CF_COMPANY2),
                      card_field_text(*card, CF_ADDRESS1));
    }
    print_at(w, 0, text_row, text);
}

void list_highlight(Window* w, int row) { invert_cells(w, 0, row + 1, LIST_ROW_CELLS, HIGHLIGHT_MASK); }

void list_status(Window* w, int32_t page, int row, bool force) {
    window_set_colors(w, -1, ROW_WHITE);
    if (force || extraction_active != status_extraction || current_order != status_order) {
        status_extraction = extraction_active;
        status_order = current_order;
        print_spaces_at(w, 0, 0, 40);
        if (extraction_active) print_at(w, 0, 0, "抽出");
    }
    const long ordinal = static_cast<long>(LIST_PAGE_ROWS) * (page - 1) + row;
    // Four digits a side, or as many as the count has, the ordinal padded
    // to the count's width so the "/" stays put while paging; a wider text
    // grows to the left, always ending where the four-digit one ends, so it
    // never leaves the row.
    char counter[32];
    const long count = static_cast<long>(card_count);
    const int digits = std::max(4, std::snprintf(nullptr, 0, "%ld", count));
    std::snprintf(counter, sizeof counter, "%*ld/%*ld", digits, ordinal, digits, count);
    print_format_at(w, STATUS_COUNTER_END - STATUS_COUNTER_MAX, 0, "%*s", STATUS_COUNTER_MAX, counter);
    window_set_colors(w, -1, ROW_GREY);
}

void draw_sort_buttons(Window* w) {
    for (int s = 0; s < SORT_ORDERS; ++s)
        draw_button16(w, sort_button_left(s), 16, order_index[s] == current_order ? 1 : 0);
}

void list_draw_frame(Window* w) {
    window_set_colors(w, 0, ROW_WHITE);
    print_table(w, list_heading);
    window_line(w, 7, 16, 632, 336, 0, LIO_KIND_BOX, 0, 0, 0, nullptr);
    window_line(w, 7, 31, 632, 31, 0, LIO_KIND_LINE, 0, 0, 0, nullptr);
    window_line(w, 10, 336, 635, 339, 0, LIO_KIND_FILL, 0, 0, 0, nullptr);
    window_line(w, 632, 19, 635, 339, 0, LIO_KIND_FILL, 0, 0, 0, nullptr);
    draw_sort_buttons(w);
}

void list_draw_rows(Window* w, int32_t first) {
    list_draw_frame(w);
    tbl_go_position(card_table, first);
    for (int i = 0; i < LIST_PAGE_ROWS; ++i) {
        window_set_colors(w, -1, i % 2 == 0 ? ROW_WHITE : ROW_GREY);
        if (tbl_eof(card_table)) {
            list_format_row(w, i + 2, nullptr);
        } else {
            CardRecord card;
            tbl_read(card_table, card_bytes(card), sizeof card);
            list_format_row(w, i + 2, &card);
            tbl_skip(card_table, 1);
        }
    }
    window_set_colors(w, -1, ROW_GREY);
}

// ---------------------------------------------------------------------------
// The count of visible cards

namespace {

// What the last count was taken over. With extraction on, a count is a pass
// over the whole table, so it is taken again only when something it depends
// on may have changed: the table, its number of records, the extraction or
// its conditions. The list recounts on its own after every change it makes
// (a card stored or removed, a choice in the extraction menu).
struct CountMemo {
    const Table* table = nullptr;
    int32_t records = -1;
    uint16_t extraction = 0;
    CardRecord conditions{};
    int32_t count = 0;
};
CountMemo count_memo;

bool count_memo_holds() {
    return count_memo.table == card_table && count_memo.records == tbl_reccount(card_table) &&
        count_memo.extraction == extraction_active &&
        (extraction_active == 0 || count_memo.conditions.bytes == conditions.bytes);
}

}  // namespace

namespace {

// The one place card_count changes: it takes the count the memo holds.
int32_t keep_count() {
    card_count = count_memo.count;
    return card_count;
}

}  // namespace

int32_t list_recount() {
    count_memo.count = tbl_count(card_table);
    count_memo.table = card_table;
    count_memo.records = tbl_reccount(card_table);
    count_memo.extraction = extraction_active;
    count_memo.conditions = conditions;
    return keep_count();
}

int32_t list_visible_count() { return count_memo_holds() ? keep_count() : list_recount(); }

void list_draw_page(Window* w, int32_t page) {
    list_draw_rows(w, LIST_PAGE_ROWS * page - (LIST_PAGE_ROWS - 1));
}

// ---------------------------------------------------------------------------
// Printing

namespace {

constexpr size_t PRINT_NAME_SHOWN = 40;  // bytes of a queue name in a message
// A message box line holds 72 bytes; a path beside " に保存しました。".
constexpr size_t MESSAGE_TEXT_MAX = 72;
constexpr size_t PATH_SHOWN = MESSAGE_TEXT_MAX - 17;

const char* print_failure_text(PrinterFailure failure) {
    switch (failure) {
    case PRN_FAIL_OPEN: return "印字できませんでした。出力先を開けません。";
    case PRN_FAIL_WRITE: return "印字できませんでした。出力先に書き込めません。";
    case PRN_FAIL_COMMAND: return "印字できませんでした。印字コマンドがエラーで終了しました。";
    case PRN_FAIL_RENDER: return "印字できませんでした。ＰＤＦを作れません。";
    case PRN_FAIL_EMPTY: return "印字するページがありません。";
    case PRN_FAIL_STALLED: return "印字できませんでした。出力先が受け付けません。";
    case PRN_SENT:
    case PRN_FAIL_STOPPED: break;
    }
    return "";
}

// Says where a job without a named target went.
void tell_delivery(const PrinterDelivery& delivery) {
    std::string text;
    if (!delivery.queue.empty()) {
        // The queue's name in Shift-JIS, cut on a character boundary.
        const std::string queue = file_name_for_screen(delivery.queue);
        text = "プリンタ " + queue.substr(0, card_text_cut(queue, PRINT_NAME_SHOWN)) + " に送りました。";
    } else if (!delivery.pdf_file.empty()) {
        // The whole path, by which the file is found, as far as the line holds it.
        std::error_code error;
        const std::filesystem::path whole = std::filesystem::absolute(delivery.pdf_file, error);
        const std::string shown = documents_shown(error ? delivery.pdf_file : whole.string(), PATH_SHOWN);
        text = "ＰＤＦファイル " + shown + " に保存しました。";
        if (text.size() > MESSAGE_TEXT_MAX) text = shown + " に保存しました。";
    } else {
        return;
    }
    message_box("メッセージ", text.c_str(), MB_OK);
}

bool escape_pressed(void*) { return event_escape_pending(); }

}  // namespace

int list_print_job(int kind, uint16_t order) {
    Window* w = window_open_dialog(160, 100, 40, 4);
    if (w == nullptr) return 0;
    draw_light_frame(w, "        ");
    set_fkey_labels(&no_labels);
    print_at(w, 1, 1, "          データ印字中");
    print_at(w, 1, 3, "中断する時はESCキーを押して下さい。");
    const std::vector<uint8_t> stream = prn_job_bytes(card_table, order, kind, {escape_pressed, nullptr});
    // ESC is read while the target keeps the job waiting, as between cards.
    const PrinterDelivery delivery = prn_send_job(stream, {escape_pressed, nullptr});
    window_close(w);
    if (delivery.failure == PRN_FAIL_STOPPED) return 1;  // given up by the user: nothing to tell
    if (delivery.failure != PRN_SENT) {
        message_box("印字エラー", print_failure_text(delivery.failure), MB_OK);
    } else {
        tell_delivery(delivery);
    }
    return 1;
}

void print_cards() {
    int kind = 0;
    if (select_layout(&kind) != 1) return;
    uint16_t order = current_order;
    if (kind == LAYOUT_BY_PERSON || kind == LAYOUT_ADDRESS_BOOK) order = order_index[ORDER_NAME];
    if (kind == LAYOUT_BY_COMPANY) order = order_index[ORDER_COMPANY];
    list_print_job(kind, order);
    tbl_set_order(card_table, current_order);
    list_visible_count();
}

// ---------------------------------------------------------------------------
// The screen

namespace {

struct ListScreen {
    Window* w;
    int32_t page;
    int row;
};

int32_t ordinal_of(const ListScreen& s) { return LIST_PAGE_ROWS * (s.page - 1) + s.row; }

void set_list_labels() { set_fkey_labels(extraction_active ? &list_labels_narrowed : &list_labels); }

void show_page_at(ListScreen& s, ListSpot spot) {
    s.page = spot.page;
    s.row = spot.row;
    list_draw_page(s.w, s.page);
    list_highlight(s.w, s.row);
    set_list_labels();
}

// The table stands on the card just stored: show the page it is on now.
void reposition(ListScreen& s) {
    list_recount();
    list_highlight(s.w, s.row);
    show_page_at(s, list_spot_of(tbl_position(card_table)));
}

void store_new(ListScreen& s) {
    check_floppy();
    tbl_append(card_table, card_bytes(card_buffer));
    tbl_flush(card_table);
    reposition(s);
}

void store_over(ListScreen& s) {
    check_floppy();
    tbl_update(card_table, card_bytes(card_buffer));
    tbl_flush(card_table);
    reposition(s);
}

void after_deletion(ListScreen& s) {
    list_recount();
    list_highlight(s.w, s.row);
    if (card_count == 0) {
        s.page = 1;
        s.row = 1;
    } else if (tbl_eof(card_table)) {
        s.row = static_cast<int>(card_count % LIST_PAGE_ROWS);
        if (s.row == 0) {
            s.row = LIST_PAGE_ROWS;
            s.page -= 1;
        }
    }
    show_page_at(s, {s.page, s.row});
}

void extraction(ListScreen& s) {
    if (extraction_menu() != 1) {
        set_list_labels();
        return;
    }
    list_recount();
    if (card_count == 0) {
        message_box("メッセージ", "抽出条件に一致するデータはありませんでした。", MB_OK);
        tbl_set_filter(card_table, nullptr);
        extraction_active = 0;
        list_recount();
    }
    list_highlight(s.w, s.row);
    show_page_at(s, {1, 1});
}

void turn_page(ListScreen& s, int by) {
    list_highlight(s.w, s.row);
    s.page += by;
    list_draw_page(s.w, s.page);
    s.row = 1;
    list_highlight(s.w, s.row);
}

void move_row(ListScreen& s, bool down) {
    list_highlight(s.w, s.row);
    if (down) {
        s.row = s.row == LIST_PAGE_ROWS ? 1 : s.row + 1;
        if (ordinal_of(s) > card_count) s.row = 1;
    } else {
        s.row = s.row == 1 ? LIST_PAGE_ROWS : s.row - 1;
        if (ordinal_of(s) > card_count) s.row = static_cast<int>(card_count % LIST_PAGE_ROWS);
    }
    list_highlight(s.w, s.row);
}

// A reorder around a change of current_order made by `change`: the
// highlighted card, found in the order the table still has, stays
// highlighted on its page in the new one. Nothing happens without a change.
template <typename Change>
void reorder(ListScreen& s, Change change) {
    if (!change()) return;
    tbl_go_position(card_table, ordinal_of(s));
    const int32_t r = tbl_recno(card_table);
    tbl_set_order(card_table, current_order);
    list_highlight(s.w, s.row);
    tbl_goto(card_table, r);
    show_page_at(s, list_spot_of(tbl_position(card_table)));
}

void open_detail(ListScreen& s) {
    card_detail(ordinal_of(s));
    set_list_labels();
}

void click(ListScreen& s) {
    const int k = hit_list_row(s.w);
    if (k != 0 && k == s.row) {
        open_detail(s);
    } else if (k != 0) {
        if (LIST_PAGE_ROWS * (s.page - 1) + k > card_count) {
            console_beep();
            return;
        }
        list_highlight(s.w, s.row);
        s.row = k;
        list_highlight(s.w, s.row);
    } else {
        const int button = hit_sort_button(s.w);
        if (button < 0) {
            console_beep();
            return;
        }
        reorder(s, [button] { return order_select(button) == 1; });
    }
}

// The recogniser's models, loaded at the first picture and let go when the
// list closes (before the recogniser's own caches are freed at the end).
ScanEngineHandle drop_engine;

bool ends_with_lower(const std::string& path, std::string_view end) {
    if (path.size() < end.size()) return false;
    std::string tail = path.substr(path.size() - end.size());
    for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == end;
}

// A dropped vCard or CSV file imported as the batch tool imports it: all its
// cards, or none when a line or field is refused, with what has no field
// kept in the card store; a message box gives the count and the number of
// reports (values kept in 備考 or in the store, refusals).
void import_dropped(ListScreen& s, const std::string& path, bool vcard) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    std::string held;
    Report report{path};
    report.sink = nullptr;
    report.held = &held;
    std::vector<StoreCard> cards;
    if (in) cards = vcard ? vcard_read(whole.str(), report) : csv_read(whole.str(), report);
    const long reports = long(std::count(held.begin(), held.end(), '\n'));
    char text[80];
    if (!in || report.errors > 0) {
        std::snprintf(text, sizeof text, "取り込めません（拒否 %d件）。", in ? report.errors : 1);
        message_box("取り込み", text, MB_OK);
        set_list_labels();
        return;
    }
    // As the batch tool does: what has no field goes into the card store
    // first, as pending entries its next matching pairs with the records.
    Store store;
    std::string note, why;
    const bool kept = store_open(store, "", &note, &why) && store_add_pending(store, cards, &why);
    store_close(store);
    if (!kept) {
        message_box("取り込み", "カードストアに書けません。取り込みません。", MB_OK);
        set_list_labels();
        return;
    }
    check_floppy();
    for (const StoreCard& card : cards) tbl_append(card_table, card_bytes(card.card));
    if (!cards.empty()) tbl_flush(card_table);
    std::snprintf(text, sizeof text, "%zu件取り込みました（報告 %ld件）。", cards.size(), reports);
    message_box("取り込み", text, MB_OK);
    set_list_labels();
    if (!cards.empty()) reposition(s);
}

// A file dropped on the list: a picture of a business card opens the entry
// form for a new card filled in from it, to be checked and registered (f-9)
// as a card typed in; a vCard or CSV file is imported; anything else that
// gives no card says so.
void take_drop(ListScreen& s) {
    const std::string path = input_take_drop();
    if (ends_with_lower(path, ".vcf") || ends_with_lower(path, ".vcard") || ends_with_lower(path, ".csv")) {
        import_dropped(s, path, !ends_with_lower(path, ".csv"));
        return;
    }
    ScanEngineHandle& engine = drop_engine;
    std::string why;
    if (!engine) engine = scan_engine_open(&why);
    ScanPage page;
    if (!engine || !scan_read_picture(*engine, path, &page, &why) || page.lines.empty()) {
        message_box("名刺の読み取り", "この画像からは名刺を読み取れません。", MB_OK);
        set_list_labels();
        return;
    }
    Report quiet{path};
    quiet.sink = nullptr;
    StoreCard made = scan_card(scan_fields(page.lines), page.lines, path, quiet);
    // A card that prints no reading gets one guessed from its name, as an
    // import gives it.
    std::string reading;
    if (card_field_size(made.card, CF_KANA) == 0 && card_field_size(made.card, CF_NAME) > 0 &&
        reading_guess(card_field_text(made.card, CF_NAME), &reading, &why) == READING_MADE)
        card_field_set(made.card, CF_KANA, reading.c_str());
    if (card_form_new_from(made.card) == 1)
        store_new(s);
    else
        set_list_labels();
}

// The list's wait: drops are taken here, not in the screens it opens.
EventCode list_wait() {
    input_want_drops(true);
    const EventCode ev = event_wait(&screen_window, 0);
    input_want_drops(false);
    return ev;
}

enum class Guard { NONE, FLOPPY, CARDS, FLOPPY_CARDS };

// The guards of an event: false when the event is to be ignored.
bool passes(Guard guard) {
    if (guard == Guard::FLOPPY || guard == Guard::FLOPPY_CARDS) check_floppy();
    if (guard == Guard::CARDS || guard == Guard::FLOPPY_CARDS) return card_count != 0;
    return true;
}

// One event of the list; false when the user leaves.
bool handle(ListScreen& s, EventCode ev) {
    switch (ev) {
    case KEY_RETURN:
        if (passes(Guard::FLOPPY_CARDS)) open_detail(s);
        return true;
    case EV_DROP:
        if (passes(Guard::FLOPPY))
            take_drop(s);
        else
            input_take_drop();
        return true;
    case EV_F1:
        if (passes(Guard::FLOPPY)) {
            if (card_form(0, FORM_NEW) == 1)
                store_new(s);
            else
                set_list_labels();
        }
        return true;
    case EV_F2:
        if (passes(Guard::FLOPPY_CARDS)) {
            if (card_form(ordinal_of(s), FORM_EDIT) == 1)
                store_over(s);
            else
                set_list_labels();
        }
        return true;
    case EV_F3:
        if (passes(Guard::FLOPPY_CARDS)) {
            if (card_form(ordinal_of(s), FORM_COPY) == 1)
                store_new(s);
            else
                set_list_labels();
        }
        return true;
    case EV_F4:
        if (passes(Guard::FLOPPY_CARDS)) {
            if (card_delete(ordinal_of(s)) == 1)
                after_deletion(s);
            else
                set_list_labels();
        }
        return true;
    case EV_F5:
        if (passes(Guard::FLOPPY_CARDS)) extraction(s);
        return true;
    case EV_F7:
        if (passes(Guard::FLOPPY_CARDS)) {
            print_cards();
            set_list_labels();
        }
        return true;
    case EV_F8:
    case KEY_CTRL_Y:
        if (passes(Guard::FLOPPY_CARDS)) {
            if (s.page > 1)
                turn_page(s, -1);
            else
                console_beep();
        }
        return true;
    case EV_F9:
    case KEY_CTRL_Z:
        if (passes(Guard::FLOPPY_CARDS)) {
            if (LIST_PAGE_ROWS * s.page + 1 <= card_count)
                turn_page(s, 1);
            else
                console_beep();
        }
        return true;
    case EV_F10:
    case KEY_ESC:
    case EV_RIGHT_PRESS: return false;
    case KEY_UP:
    case KEY_DOWN:
        if (passes(Guard::CARDS)) move_row(s, ev == KEY_DOWN);
        return true;
    case KEY_RIGHT:
    case KEY_LEFT:
        if (passes(Guard::FLOPPY_CARDS)) {
            const bool forward = ev == KEY_RIGHT;
            reorder(s, [forward] { return order_step(forward) == 1; });
        }
        return true;
    case EV_LEFT_PRESS:
        if (passes(Guard::FLOPPY_CARDS)) click(s);
        return true;
    default: console_beep(); return true;
    }
}

}  // namespace

int card_list() {
    Window* w = open_list_window();
    if (w == nullptr) return 0;
    clear_window_white(w);
    set_list_labels();
    list_recount();
    ListScreen s{w, 1, 1};
    list_status(w, 1, 1, true);
    list_draw_page(w, 1);
    list_highlight(w, 1);
    do { list_status(w, s.page, s.row, false); } while (handle(s, list_wait()));
    drop_engine.reset();
    window_close(w);
    return 1;
}
