// Exchange files for the batch tool: the program's own reading rules, but
// strict where the program cuts or stops: a line longer than 639 bytes or
// not in the format is refused and reported, a field gets the entry form's
// check and must fit. Empty lines are skipped.
#pragma once

#include <cstdio>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_fields.h"
#include "exchange/store.h"

// Every card of the stream; refusals are reported (report.errors counts).
std::vector<StoreCard> read_exchange(std::FILE* file, Report& report);
