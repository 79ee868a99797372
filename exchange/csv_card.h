// One card made of one CSV row: each value to its field (our own columns)
// or, for another address book's columns, to the part of the card its
// column names: the name built family first, the reading, the address of
// work (else the first) in the postcode and address fields, each number in
// the field of its kind, and what has no field kept for the card store as
// vCard 4.0 property lines. A value that cannot stand in its field is
// mended, its original kept and the mend reported ("FILE:LINE: FIELD: what
// was done").
//
// Uses the card record, the field names and stores, the mending, the
// dialect table and the card store's records.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "exchange/card_fields.h"
#include "exchange/csv_dialects.h"
#include "exchange/store.h"

// What one header column is.
struct CsvColumn {
    int field = -1;                      // our own column: the field
    const DialectColumn* use = nullptr;  // another's: its use
    int group = 0;                       // the number in a numbered column
};

struct CsvHeader {
    std::vector<CsvColumn> columns;
    const Dialect* dialect = nullptr;  // null: our own CSV
};

// The card of a row whose values (UTF-8) stand in the header's columns.
void csv_card_build(const CsvHeader& header, std::span<const std::string> values, long line, Report& report,
                    StoreCard& out);
