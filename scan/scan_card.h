// A card from the fields read off a picture, as the batch tool's import
// makes one: every field stored with the entry form's checks, a value that
// does not fit its field kept whole in 備考 (or 交換内容) as the vCard import
// keeps one, the mail addresses and web addresses as the card store's
// vCard lines, with the recognised text (NOTE) and the picture's path
// (X-ORNEKA-SCAN-SOURCE). Each value is reported with how sure it is.
// Uses the exchange part's field stores and text codec; no recogniser.
#pragma once

#include <span>
#include <string>

#include "exchange/card_fields.h"
#include "exchange/store.h"
#include "scan/fields.h"

StoreCard scan_card(const ScanFields& fields, std::span<const ScanLine> lines, const std::string& picture,
                    Report& report);

// The card store's escape of a vCard 4.0 text value (\\, \n, \, and \;).
std::string scan_vcard_text(std::string_view text);
