// The print job behind the list's f-7, as a function of what it is given:
// the table is set to the job's order, then the report of the chosen layout
// (an address book or the tack labels) goes between the printer's start
// and end sequences into the job's sink, the cancel test asked between two
// cards. The table is left in the job's order; the caller puts back its
// own. The progress window, ESC and the sending belong to the list.
//
// Uses the engine, the printer layer, the reports and the layout kinds of
// the layout choice; no screen.
#pragma once

#include <cstdint>
#include <vector>

#include "output/printer.h"

void print_job(const PrintJob& job);

// The whole byte stream of a job over `table` in index order `order`.
std::vector<uint8_t> prn_job_bytes(Table* table, int order, int type, PrnCancel cancel = {});
