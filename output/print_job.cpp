// The print job (see print_job.h): the order set, the report of the chosen
// layout between the printer's start and end sequences.
#include "output/print_job.h"

#include "cards/dialogs.h"  // LayoutKind
#include "engine/engine.h"
#include "output/address_book.h"
#include "output/tack_labels.h"

void print_job(const PrintJob& job) {
    tbl_set_order(job.table, job.order);
    printer_begin(job.sink);
    if (job.type >= LAYOUT_BY_PERSON && job.type <= LAYOUT_ADDRESS_BOOK) print_list(job);
    if (job.type == LAYOUT_TACK) print_labels(job);
    printer_end(job.sink);
}

std::vector<uint8_t> prn_job_bytes(Table* table, int order, int type, PrnCancel cancel) {
    std::vector<uint8_t> bytes;
    print_job({table, order, type, prn_sink_into(bytes), cancel});
    return bytes;
}
