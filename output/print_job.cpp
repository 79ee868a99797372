// The print job (see print_job.h): the progress window, the report of the
// chosen layout between the printer's start and end sequences, the sending
// and the messages about it.
#include "output/print_job.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "cards/dialogs.h"
#include "output/documents.h"
#include "output/address_book.h"
#include "output/printer.h"
#include "output/tack_labels.h"
#include "toolkit/drawing.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr size_t PRINT_NAME_SHOWN = 40;  // bytes of a queue name in a message
// A message box line holds 72 bytes; a path beside " に保存しました。".
constexpr size_t MESSAGE_TEXT_MAX = 72;
constexpr size_t PATH_SHOWN = MESSAGE_TEXT_MAX - 17;

const char* failure_text(PrinterFailure failure) {
    switch (failure) {
    case PRN_FAIL_OPEN: return "印字できませんでした。出力先を開けません。";
    case PRN_FAIL_WRITE: return "印字できませんでした。出力先に書き込めません。";
    case PRN_FAIL_COMMAND: return "印字できませんでした。印字コマンドがエラーで終了しました。";
    case PRN_FAIL_RENDER: return "印字できませんでした。ＰＤＦを作れません。";
    case PRN_FAIL_EMPTY: return "印字するページがありません。";
    case PRN_SENT: break;
    }
    return "";
}

// Says where a job without a named target went.
void tell_delivery(const PrinterDelivery& delivery) {
    std::string text;
    if (!delivery.queue.empty()) {
        text = "プリンタ " + delivery.queue.substr(0, PRINT_NAME_SHOWN) + " に送りました。";
    } else if (!delivery.pdf_file.empty()) {
        // The whole path, by which the file is found, as far as the line holds it.
        std::error_code error;
        std::filesystem::path whole = std::filesystem::absolute(delivery.pdf_file, error);
        const std::string shown = documents_shown(error ? delivery.pdf_file : whole.string(), PATH_SHOWN);
        text = "ＰＤＦファイル " + shown + " に保存しました。";
        if (text.size() > MESSAGE_TEXT_MAX) text = shown + " に保存しました。";
    } else {
        return;
    }
    message_box("メッセージ", text.c_str(), MB_OK);
}

}  // namespace

std::vector<uint8_t> print_job_stream(int type) {
    printer_begin();
    if (type >= LAYOUT_BY_PERSON && type <= LAYOUT_ADDRESS_BOOK) print_list(type);
    if (type == LAYOUT_TACK) print_labels(type);
    printer_end();
    return printer_take_stream();
}

int print_job(int type) {
    Window* w = window_open(160, 100, 40, 4, 8, 16, 20, 1);
    if (w == nullptr) return 0;
    draw_light_frame(w, "        ");
    set_fkey_labels(&no_labels);
    print_at(w, 1, 1, "          データ印字中");
    print_at(w, 1, 3, "中断する時はESCキーを押して下さい。");
    const std::vector<uint8_t> stream = print_job_stream(type);
    const PrinterDelivery delivery = printer_send_job(stream);
    window_close(w);
    if (delivery.failure != PRN_SENT) {
        message_box("印字エラー", failure_text(delivery.failure), MB_OK);
    } else {
        tell_delivery(delivery);
    }
    return 1;
}
