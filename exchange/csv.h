// Cards as comma-separated values in UTF-8 (RFC 4180): a header row of the
// 22 field names, then one row per card, every field; a field is quoted when
// it holds a comma, a quote or a line end, a quote inside doubled; rows end
// with CR LF.
//
// Reading takes the header's columns by name (Japanese field names or the
// ASCII keys, in any order, missing ones left empty; a column that is no
// field noted once and left out), or the header of another address book's
// export (csv_dialects.h); comma, semicolon or tab as the header row has
// them; CR LF, LF or CR as row ends, line ends inside quoted fields; UTF-8
// with or without a byte-order mark, UTF-16 with one, else Shift-JIS
// (noted). Values that cannot stand in their fields are mended and what
// has no field is kept for the card store (csv_card.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cards/card_record.h"
#include "exchange/card_fields.h"
#include "exchange/store.h"

void csv_write_header(std::string& out);
// False when a field holds bytes that are no Shift-JIS character (written
// as U+FFFD).
bool csv_write_card(const CardRecord& card, std::string& out);

// Every card of the text; only an unclosed quote or a missing header row
// refuses (report.errors counts the refusals).
std::vector<StoreCard> csv_read(std::string_view text, Report& report);
