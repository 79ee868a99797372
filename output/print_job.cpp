// The print job (see print_job.h): the progress window, the report of the
// chosen layout between the printer's start and end sequences, the sending
// and the messages about it.
#include "output/print_job.h"

#include <string>

#include "cards/dialogs.h"
#include "output/address_book.h"
#include "output/printer.h"
#include "output/tack_labels.h"
#include "toolkit/drawing.h"
#include "toolkit/widgets.h"
#include "toolkit/window.h"

namespace {

constexpr size_t PRINT_NAME_SHOWN = 40;  // bytes of a file or queue name in a message

const char* failure_text(PrinterFailure failure) {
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
        text = "プリンタ " + delivery.queue.substr(0, PRINT_NAME_SHOWN) + " に送りました。";
    } else if (!delivery.pdf_file.empty()) {
        text = "ＰＤＦファイル " + delivery.pdf_file.substr(0, PRINT_NAME_SHOWN) + " に保存しました。";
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
    // ESC is read while the target keeps the job waiting, as between cards.
    const PrinterDelivery delivery = printer_send_job(stream, print_escape_pressed);
    window_close(w);
    if (delivery.failure == PRN_FAIL_STOPPED) return 1;  // given up by the user: nothing to tell
    if (delivery.failure != PRN_SENT) {
        message_box("印字エラー", failure_text(delivery.failure), MB_OK);
    } else {
        tell_delivery(delivery);
    }
    return 1;
}
